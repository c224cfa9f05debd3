#include "updatedialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

UpdateDialogs::~UpdateDialogs()
{
    delete m_box;
}

QMessageBox *UpdateDialogs::dialog() const
{
    return m_box;
}

void UpdateDialogs::showResult(const UpdateCheckResult &result, const QString &appName,
                               const QString &currentVersion)
{
    delete m_box;
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qWarning("Update check: %s", qUtf8Printable(result.reason));
        return;
    }

    auto *box = new QMessageBox(QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowTitle(tr("Software Update"));
    box->setTextFormat(Qt::PlainText);
    box->setStandardButtons(QMessageBox::Close);
    m_box = box;

    switch (result.outcome) {
    case UpdateCheckResult::UP_TO_DATE:
        box->setIcon(QMessageBox::Information);
        box->setText(tr("%1 %2 is up to date.").arg(appName, currentVersion));
        break;
    case UpdateCheckResult::FAILED:
        box->setIcon(QMessageBox::Warning);
        // The reason may quote the server or the feed: plain text, never rich.
        box->setText(tr("The check for updates failed.") + QLatin1String("\n\n") + result.reason);
        break;
    case UpdateCheckResult::UPDATE_AVAILABLE: {
        const AppcastItem &item = result.item;
        // Everything from the feed is escaped: it is shown as rich text only for the links.
        QString text = tr("A new version of %1 is available: %2 (you have %3).")
                           .arg(appName, item.displayVersion, currentVersion)
                           .toHtmlEscaped();
        if (!item.title.isEmpty())
            text += QLatin1String("<br><br><b>") + item.title.toHtmlEscaped() + QLatin1String("</b>");
        if (!item.releaseNotesUrl.isEmpty())
            text += QLatin1String("<br><br><a href=\"") +
                    item.releaseNotesUrl.toString(QUrl::FullyEncoded).toHtmlEscaped() + QLatin1String("\">") +
                    tr("Release notes").toHtmlEscaped() + QLatin1String("</a>");
        box->setIcon(QMessageBox::Information);
        box->setTextFormat(Qt::RichText);
        box->setTextInteractionFlags(Qt::TextBrowserInteraction);
        box->setText(text);
        // The host is what the user can judge the link by; nothing here vouches for the file. A
        // host never holds markup, so the automatic format shows it as it is.
        box->setInformativeText(
            tr("Download opens %1 in your web browser. This program installs nothing itself and does not "
               "check the download's signature: install it only if you trust that site.")
                .arg(item.downloadUrl.authority()));
        QPushButton *download = box->addButton(tr("Download"), QMessageBox::AcceptRole);
        box->setDefaultButton(download);
        const QUrl url = item.downloadUrl;
        QObject::connect(download, &QPushButton::clicked, box, [url] { QDesktopServices::openUrl(url); });
        break;
    }
    }
    box->show();
}
