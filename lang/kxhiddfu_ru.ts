<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>CommandLine</name>
    <message>
        <source>Tavrin DFU capable devices upgrade utility.</source>
        <translation>Утилита обновления прошивки устройств Tavrin с поддержкой DFU.</translation>
    </message>
    <message>
        <source>Ignore the system-wide dark theme setting.</source>
        <translation>Не учитывать системную настройку тёмной темы.</translation>
    </message>
    <message>
        <source>Set UI language to &lt;lang&gt;.</source>
        <translation>Установить язык интерфейса &lt;lang&gt;.</translation>
    </message>
    <message>
        <source>Bootloader &lt;type&gt;.</source>
        <translation>Тип загрузчика &lt;type&gt;.</translation>
    </message>
    <message>
        <source>Product &lt;name&gt;.</source>
        <translation>Изделие &lt;name&gt;.</translation>
    </message>
    <message>
        <source>Firmware update &lt;file&gt;.</source>
        <translation>Файл обновления прошивки &lt;file&gt;.</translation>
    </message>
    <message>
        <source>Suppress confirmation dialog.</source>
        <translation>Не запрашивать подтверждение.</translation>
    </message>
    <message>
        <source>Transport &lt;device&gt;.</source>
        <translation>Устройство связи &lt;device&gt;.</translation>
    </message>
    <message>
        <source>Serial port &lt;baudrate&gt; (default: 115200).</source>
        <translation>Скорость последовательного порта &lt;baudrate&gt; (по умолчанию: 115200).</translation>
    </message>
    <message>
        <source>Device address (default: scan all).</source>
        <translation>Адрес устройства (по умолчанию: опрос всех).</translation>
    </message>
    <message>
        <source>Firmware update file, as with --file.</source>
        <translation>Файл обновления прошивки, как с --file.</translation>
    </message>
    <message>
        <source>Only one firmware file can be given.</source>
        <translation>Можно указать только один файл прошивки.</translation>
    </message>
</context>
<context>
    <name>KXHidDFUMain</name>
    <message>
        <source>ZU DAD Uruzuze</source>
        <translation>ZU DAD Uruzuze</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Справка</translation>
    </message>
    <message>
        <source>Check Updates</source>
        <translation>Проверить обновления</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>About</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Отключиться</translation>
    </message>
    <message>
        <source>Databases</source>
        <translation>Базы данных</translation>
    </message>
    <message>
        <source>Application</source>
        <translation>Приложение</translation>
    </message>
    <message>
        <source>Utility to flash Tavrin DFU capable devices.</source>
        <translation>Утилита для прошивки устройств Tavrin с поддержкой DFU.</translation>
    </message>
    <message>
        <source>Copyright © %1 KX Devices. All rights reserved.</source>
        <translation>© %1 KX Devices. Все права защищены.</translation>
    </message>
    <message>
        <source>Uses:</source>
        <translation>Используются:</translation>
    </message>
    <message>
        <source>DFU Device</source>
        <translation>Устройство DFU</translation>
    </message>
    <message>
        <source>No known devices for this type</source>
        <translation>Для этого типа нет известных устройств</translation>
    </message>
    <message>
        <source>The %1 transport is not supported by this version. Please upgrade.</source>
        <translation>Транспорт %1 не поддерживается этой версией. Обновите программу.</translation>
    </message>
    <message>
        <source>This dfu type requires a serial device, but none found</source>
        <translation>Для этого типа DFU нужен последовательный порт, но ни один не найден</translation>
    </message>
    <message>
        <source>Serial port</source>
        <translation>Последовательный порт</translation>
    </message>
    <message>
        <source>Select a serial port:</source>
        <translation>Выберите последовательный порт:</translation>
    </message>
    <message>
        <source>Device address</source>
        <translation>Адрес устройства</translation>
    </message>
    <message>
        <source>Device address (-1 - scan all)</source>
        <translation>Адрес устройства (-1 — опрос всех)</translation>
    </message>
    <message>
        <source>Baudrate</source>
        <translation>Скорость обмена</translation>
    </message>
    <message>
        <source>Specify a transport for this product type</source>
        <translation>Укажите транспорт для этого типа изделия</translation>
    </message>
    <message>
        <source>The device is not connected or is not in DFU mode. </source>
        <translation>Устройство не подключено или не находится в режиме DFU. </translation>
    </message>
    <message>
        <source>Unknown device type %1</source>
        <translation>Неизвестный тип устройства %1</translation>
    </message>
    <message>
        <source>This dfu type requires a serial device, and %1 were found: %2. Name one with --device.</source>
        <translation>Для этого типа DFU нужен последовательный порт, найдено портов: %1 (%2). Укажите один с помощью --device.</translation>
    </message>
    <message>
        <source>The baud rate %1 is not supported: use %2 to %3.</source>
        <translation>Скорость %1 бод не поддерживается: допустимо от %2 до %3.</translation>
    </message>
</context>
<context>
    <name>HIDDfu</name>
    <message>
        <source>Firmware Updater</source>
        <translation>Обновление прошивки</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Restart the bootloader&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Перезапустить загрузчик&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Switch to STM DFU</source>
        <translation>Переключить в режим STM DFU</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;SPI Flash Operations&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Операции с SPI Flash&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Launch the firmware&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Запустить прошивку&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Firmware Update</source>
        <translation>Обновление прошивки</translation>
    </message>
    <message>
        <source>Search DFU Devices</source>
        <translation>Поиск устройств DFU</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>No DFU capable USB device available</source>
        <translation>Нет доступных устройств с поддержкой DFU</translation>
    </message>
    <message>
        <source>The device is not connected</source>
        <translation>Устройство не подключено</translation>
    </message>
    <message>
        <source>Busy flashing. Please wait</source>
        <translation>Идёт прошивка. Пожалуйста, подождите</translation>
    </message>
    <message>
        <source>Cannot read firmware file %1: %2</source>
        <translation>Не удаётся прочитать файл прошивки %1: %2</translation>
    </message>
    <message>
        <source>Opened firmware file %1</source>
        <translation>Открыт файл прошивки %1</translation>
    </message>
    <message>
        <source>Communication error: during %1</source>
        <translation>Ошибка связи: при операции %1</translation>
    </message>
    <message>
        <source>Cannot flash this firmware - it is %1 bytes bigger than maximum amount of space available.</source>
        <translation>Невозможно записать эту прошивку: она на %1 байт больше доступного объёма памяти.</translation>
    </message>
    <message>
        <source>Update firmware to %1?</source>
        <translation>Обновить прошивку до %1?</translation>
    </message>
    <message>
        <source>Firmware package is invalid</source>
        <translation>Пакет прошивки повреждён</translation>
    </message>
    <message>
        <source>%1 is not a firmware package</source>
        <translation>%1 не является пакетом прошивки</translation>
    </message>
    <message>
        <source>Firmware package %1 is incomplete: it ends inside its description</source>
        <translation>Пакет прошивки %1 неполон: он обрывается внутри описания</translation>
    </message>
    <message>
        <source>Firmware package %1 contains no firmware</source>
        <translation>Пакет прошивки %1 не содержит прошивки</translation>
    </message>
    <message>
        <source>Stopping…</source>
        <translation>Остановка…</translation>
    </message>
    <message>
        <source>Incompatible hardware detected.
%1 firmware package is designed for a different board</source>
        <translation>Обнаружено несовместимое оборудование.
Пакет прошивки %1 предназначен для другой платы</translation>
    </message>
    <message>
        <source>Error erasing old firmware</source>
        <translation>Ошибка стирания старой прошивки</translation>
    </message>
    <message>
        <source>Communication error: %1</source>
        <translation>Ошибка связи: %1</translation>
    </message>
    <message>
        <source>Error reading from file (%1)</source>
        <translation>Ошибка чтения файла (%1)</translation>
    </message>
    <message>
        <source>Error flasing new firmware. Internal error:</source>
        <translation>Ошибка записи новой прошивки. Внутренняя ошибка:</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Неизвестная ошибка</translation>
    </message>
    <message>
        <source>EEPROM Tool</source>
        <translation>Работа с EEPROM</translation>
    </message>
    <message>
        <source>Erase EEPROM?</source>
        <translation>Стереть EEPROM?</translation>
    </message>
    <message>
        <source>The device is busy</source>
        <translation>Устройство занято</translation>
    </message>
    <message>
        <source>Cannot open serial port %1: %2</source>
        <translation>Не удаётся открыть последовательный порт %1: %2</translation>
    </message>
    <message>
        <source>Found %1, but it cannot be opened: permission denied.</source>
        <translation>Найдено устройство %1, но его не удаётся открыть: доступ запрещён.</translation>
    </message>
    <message>
        <source>Install the device rules (see README: Device access on Linux) and plug the device in again.</source>
        <translation>Установите правила доступа к устройству (см. README: Device access on Linux) и подключите устройство заново.</translation>
    </message>
    <message>
        <source>Check that the device is connected and in DFU mode.</source>
        <translation>Проверьте, что устройство подключено и находится в режиме DFU.</translation>
    </message>
    <message>
        <source>File not found: %1</source>
        <translation>Файл не найден: %1</translation>
    </message>
    <message>
        <source>%1 is not a regular file</source>
        <translation>%1 не является обычным файлом</translation>
    </message>
</context>
<context>
    <name>DeviceDiscovery</name>
    <message>
        <source>not a serial port the system lists (nor one in RS485/VirtualPorts)</source>
        <translation>это не последовательный порт из списка системы (и не из RS485/VirtualPorts)</translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation>неизвестная ошибка</translation>
    </message>
</context>
<context>
    <name>AppcastParser</name>
    <message>
        <source>the feed contains a document type declaration</source>
        <translation>лента содержит объявление типа документа</translation>
    </message>
    <message>
        <source>line %1, column %2: %3</source>
        <translation>строка %1, столбец %2: %3</translation>
    </message>
    <message>
        <source>the document is not an RSS feed</source>
        <translation>документ не является лентой RSS</translation>
    </message>
    <message>
        <source>the feed has no channel</source>
        <translation>в ленте нет канала</translation>
    </message>
    <message>
        <source>the feed lists no release with a version number and a download link</source>
        <translation>в ленте нет выпуска с номером версии и ссылкой для загрузки</translation>
    </message>
</context>
<context>
    <name>FeedDownload</name>
    <message>
        <source>the address is not allowed: %1</source>
        <translation>недопустимый адрес: %1</translation>
    </message>
    <message>
        <source>the server&apos;s headers are longer than %1 KiB</source>
        <translation>заголовки ответа сервера длиннее %1 КиБ</translation>
    </message>
    <message>
        <source>the server&apos;s answer is not HTTP</source>
        <translation>ответ сервера не является ответом HTTP</translation>
    </message>
    <message>
        <source>more than %1 redirects</source>
        <translation>больше %1 перенаправлений</translation>
    </message>
    <message>
        <source>the server sent the feed in an unsupported transfer encoding</source>
        <translation>сервер прислал ленту в неподдерживаемой кодировке передачи</translation>
    </message>
    <message>
        <source>the server announced an invalid length</source>
        <translation>сервер указал недопустимую длину</translation>
    </message>
    <message>
        <source>the server closed the connection without an answer</source>
        <translation>сервер закрыл соединение, не ответив</translation>
    </message>
    <message>
        <source>the server closed the connection before the end of the feed</source>
        <translation>сервер закрыл соединение до конца ленты</translation>
    </message>
    <message>
        <source>redirected to an address that is not allowed: %1</source>
        <translation>перенаправление на недопустимый адрес: %1</translation>
    </message>
    <message>
        <source>the server sent the feed compressed (%1)</source>
        <translation>сервер прислал ленту в сжатом виде (%1)</translation>
    </message>
</context>
<context>
    <name>UpdateCheck</name>
    <message>
        <source>The update feed could not be read: %1</source>
        <translation>Не удалось прочитать ленту обновлений: %1</translation>
    </message>
    <message>
        <source>No valid update feed address is configured.</source>
        <translation>Не задан правильный адрес ленты обновлений.</translation>
    </message>
    <message>
        <source>The update feed address %1 is not used: only https addresses without user information are.</source>
        <translation>Адрес ленты обновлений %1 не используется: допускаются только адреса https без данных пользователя.</translation>
    </message>
    <message>
        <source>The update server could not be reached: %1</source>
        <translation>Не удалось связаться с сервером обновлений: %1</translation>
    </message>
    <message>
        <source>The update server answered with HTTP status %1.</source>
        <translation>Сервер обновлений ответил кодом HTTP %1.</translation>
    </message>
    <message>
        <source>The update server did not answer in time (%1 seconds).</source>
        <translation>Сервер обновлений не ответил вовремя (%1 с).</translation>
    </message>
    <message>
        <source>The update feed is larger than %1 KiB and was not read.</source>
        <translation>Лента обновлений больше %1 КиБ и не была прочитана.</translation>
    </message>
</context>
<context>
    <name>UpdateDialogs</name>
    <message>
        <source>Software Update</source>
        <translation>Обновление программы</translation>
    </message>
    <message>
        <source>%1 %2 is up to date.</source>
        <translation>%1 %2: установлена последняя версия.</translation>
    </message>
    <message>
        <source>The check for updates failed.</source>
        <translation>Не удалось проверить наличие обновлений.</translation>
    </message>
    <message>
        <source>A new version of %1 is available: %2 (you have %3).</source>
        <translation>Доступна новая версия %1: %2 (установлена %3).</translation>
    </message>
    <message>
        <source>Release notes</source>
        <translation>Список изменений</translation>
    </message>
    <message>
        <source>Download opens %1 in your web browser. This program installs nothing itself and does not check the download&apos;s signature: install it only if you trust that site.</source>
        <translation>Кнопка «Загрузить» откроет %1 в веб-браузере. Эта программа сама ничего не устанавливает и не проверяет подпись загрузки: устанавливайте её, только если доверяете этому сайту.</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Загрузить</translation>
    </message>
</context>
<context>
    <name>DropArea</name>
    <message>
        <source>Drop firmware file&lt;br&gt;here</source>
        <translation>Перетащите файл&lt;br&gt;прошивки сюда</translation>
    </message>
    <message>
        <source>Select DFU File</source>
        <translation>Выберите файл DFU</translation>
    </message>
    <message>
        <source>DFU Files (*.dfu)</source>
        <translation>Файлы DFU (*.dfu)</translation>
    </message>
</context>
<context>
    <name>hiddfu_runner</name>
    <message>
        <source>Busy</source>
        <translation>Устройство занято</translation>
    </message>
</context>
<context>
    <name>HIDProxyDesktop</name>
    <message>
        <source>its USB device cannot be told apart from another one with the same vendor ID, product ID and serial number</source>
        <translation>его USB-устройство невозможно отличить от другого с теми же кодом производителя, кодом продукта и серийным номером</translation>
    </message>
</context>
<context>
    <name>hiddfu_usb_worker</name>
    <message>
        <source>Bulk interface not supported - fallback to the slower one</source>
        <translation>Интерфейс bulk не поддерживается - используется более медленный</translation>
    </message>
    <message>
        <source>Bulk interface not used: %1 - fallback to the slower one</source>
        <translation>Интерфейс bulk не используется: %1 - используется более медленный</translation>
    </message>
</context>
</TS>
