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
    <message>
        <source>Status polls while flashing: &lt;mode&gt; fixed (default) or adaptive.</source>
        <translation>Опрос состояния при прошивке: &lt;mode&gt; fixed (по умолчанию) или adaptive.</translation>
    </message>
    <message>
        <source>Invalid --pacing value: %1 (fixed or adaptive)</source>
        <translation>Недопустимое значение --pacing: %1 (fixed или adaptive)</translation>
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
    <name>hiddfu_worker</name>
    <message>
        <source>The device does not report its write offset: fixed pacing for the rest of this operation</source>
        <translation>Устройство не сообщает смещение записи: до конца операции опрос с фиксированными паузами</translation>
    </message>
    <message>
        <source>wrong write address 0x%1, expected 0x%2</source>
        <translation>неверный адрес записи 0x%1, ожидался 0x%2</translation>
    </message>
    <message>
        <source>(adaptive pacing: flash again with fixed pacing)</source>
        <translation>(адаптивный опрос: прошейте заново с фиксированными паузами)</translation>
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
    <context>
        <name>Kxdfu</name>
        <message>
            <source>it is gone</source>
            <translation>устройство отключено</translation>
        </message>
        <message>
            <source>--info is too long: a package carries at most %1 bytes of Base64 description.</source>
            <translation>--info слишком длинное: пакет вмещает не более %1 байт описания в Base64.</translation>
        </message>
        <message>
            <source>Interrupted.</source>
            <translation>Прервано.</translation>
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
        <message numerus="yes">
            <source>%n status polls</source>
            <translation>
                <numerusform>%n опрос состояния</numerusform>
                <numerusform>%n опроса состояния</numerusform>
                <numerusform>%n опросов состояния</numerusform>
            </translation>
        </message>
        <message>
            <source>Interrupted: the operation was stopped; the device may need to be flashed again.</source>
            <translation>Прервано: операция остановлена; возможно, устройство нужно прошить заново.</translation>
        </message>
        <message>
            <source>yes</source>
            <translation>да</translation>
        </message>
        <message>
            <source>no</source>
            <translation>нет</translation>
        </message>
        <message>
            <source>openable</source>
            <translation>доступно</translation>
        </message>
        <message>
            <source>not openable: %1</source>
            <translation>недоступно: %1</translation>
        </message>
        <message>
            <source>No DFU capable USB device available</source>
            <translation>Нет доступных устройств с поддержкой DFU</translation>
        </message>
        <message>
            <source>Cannot open serial port %1: %2</source>
            <translation>Не удаётся открыть последовательный порт %1: %2</translation>
        </message>
        <message>
            <source>No DFU device answered on %1</source>
            <translation>На %1 не ответило ни одно устройство DFU</translation>
        </message>
        <message>
            <source>Communication error: during %1</source>
            <translation>Ошибка связи: во время %1</translation>
        </message>
        <message>
            <source>  version        %1</source>
            <translation>  версия         %1</translation>
        </message>
        <message>
            <source>  board          %1</source>
            <translation>  плата          %1</translation>
        </message>
        <message>
            <source>  space          %1 bytes</source>
            <translation>  место          %1 байт</translation>
        </message>
        <message>
            <source>  status         %1 (%2)</source>
            <translation>  состояние      %1 (%2)</translation>
        </message>
        <message>
            <source>  flags          0x%1</source>
            <translation>  флаги          0x%1</translation>
        </message>
        <message>
            <source>  write address  %1</source>
            <translation>  адрес записи   %1</translation>
        </message>
        <message>
            <source>Firmware package is invalid</source>
            <translation>Недопустимый пакет прошивки</translation>
        </message>
        <message>
            <source>%1 is not a firmware package</source>
            <translation>%1 не является пакетом прошивки</translation>
        </message>
        <message>
            <source>The body of %1 has the SHA-256 %2, not %3</source>
            <translation>Тело %1 имеет SHA-256 %2, а не %3</translation>
        </message>
        <message>
            <source>Incompatible hardware detected.
%1 firmware package is designed for a different board</source>
            <translation>Обнаружено несовместимое оборудование.
Пакет прошивки %1 предназначен для другой платы</translation>
        </message>
        <message>
            <source>Cannot flash this firmware - it is %1 bytes bigger than maximum amount of space available.</source>
            <translation>Невозможно записать эту прошивку - она на %1 байт больше максимально доступного места.</translation>
        </message>
        <message>
            <source>board %1, %2 of %3 bytes</source>
            <translation>плата %1, %2 из %3 байт</translation>
        </message>
        <message>
            <source>Opened firmware file %1</source>
            <translation>Открыт файл прошивки %1</translation>
        </message>
        <message>
            <source>The device is busy</source>
            <translation>Устройство занято</translation>
        </message>
        <message>
            <source>The device does not announce an external storage (version "%1")</source>
            <translation>Устройство не сообщает о внешней памяти (версия "%1")</translation>
        </message>
        <message numerus="yes">
            <source>%n devices match; pick one with --serial SN or --path P:</source>
            <translation>
                <numerusform>Подходит %n устройство; выберите одно с помощью --serial SN или --path P:</numerusform>
                <numerusform>Подходят %n устройства; выберите одно с помощью --serial SN или --path P:</numerusform>
                <numerusform>Подходят %n устройств; выберите одно с помощью --serial SN или --path P:</numerusform>
            </translation>
        </message>
        <message>
            <source>opening %1 (%2)</source>
            <translation>открытие %1 (%2)</translation>
        </message>
        <message>
            <source>Found %1, but it cannot be opened: permission denied.</source>
            <translation>Найдено %1, но его не удаётся открыть: доступ запрещён.</translation>
        </message>
        <message>
            <source>Install the device rules (see README: Device access on Linux) and plug the device in again.</source>
            <translation>Установите правила устройств (см. README: Device access on Linux) и подключите устройство заново.</translation>
        </message>
        <message>
            <source>Over SSH, in CI or as a service, the user must also be in the plugdev group: sudo adduser NAME plugdev, then log in again.</source>
            <translation>При работе по SSH, в CI или в виде службы пользователь должен также входить в группу plugdev: sudo adduser ИМЯ plugdev, затем войти в систему заново.</translation>
        </message>
        <message>
            <source>Cannot open %1: %2</source>
            <translation>Не удаётся открыть %1: %2</translation>
        </message>
        <message>
            <source>asking address %1 at %2 Bd</source>
            <translation>запрос адреса %1 на %2 бод</translation>
        </message>
        <message>
            <source>scanning the bus at %1 Bd</source>
            <translation>сканирование шины на %1 бод</translation>
        </message>
        <message>
            <source>No DFU device answered at address %1 on %2</source>
            <translation>По адресу %1 на %2 не ответило ни одно устройство DFU</translation>
        </message>
        <message>
            <source>Unknown product: %1</source>
            <translation>Неизвестный продукт: %1</translation>
        </message>
        <message>
            <source>Unknown device type: %1 (known: %2)</source>
            <translation>Неизвестный тип устройства: %1 (известные: %2)</translation>
        </message>
        <message>
            <source>%1 has no transport this program knows</source>
            <translation>У %1 нет известного программе транспорта</translation>
        </message>
        <message>
            <source>%1 is reached over USB; --device names an RS485 port</source>
            <translation>%1 подключается по USB; --device задаёт порт RS485</translation>
        </message>
        <message>
            <source>%1 is reached over RS485: give its port with --device PORT</source>
            <translation>%1 подключается по RS485: укажите порт через --device PORT</translation>
        </message>
        <message>
            <source>%1 % (%2 of %3 KiB</source>
            <translation>%1 % (%2 из %3 КиБ</translation>
        </message>
        <message>
            <source>, %1 KiB/s, %2 left</source>
            <translation>, %1 КиБ/с, осталось %2</translation>
        </message>
        <message>
            <source>%1 started</source>
            <translation>%1: начато</translation>
        </message>
        <message>
            <source>Cannot read %1: %2</source>
            <translation>Не удаётся прочитать %1: %2</translation>
        </message>
        <message>
            <source>  magic        %1</source>
            <translation>  сигнатура    %1</translation>
        </message>
        <message>
            <source>  board        %1</source>
            <translation>  плата        %1</translation>
        </message>
        <message>
            <source>  description  %1</source>
            <translation>  описание     %1</translation>
        </message>
        <message>
            <source>  body         %1 bytes at offset %2</source>
            <translation>  тело         %1 байт со смещения %2</translation>
        </message>
        <message>
            <source>  sha256       %1</source>
            <translation>  sha256       %1</translation>
        </message>
        <message>
            <source>--info must be Latin-1 text.</source>
            <translation>--info должен быть текстом в Latin-1.</translation>
        </message>
        <message>
            <source>%1 is empty: a package needs a firmware image.</source>
            <translation>%1 пуст: пакету нужен образ прошивки.</translation>
        </message>
        <message>
            <source>%1 is too small: a package without a description needs a body of at least %2 bytes.</source>
            <translation>%1 слишком мал: пакету без описания нужно тело не менее %2 байт.</translation>
        </message>
        <message>
            <source>Cannot write %1: %2</source>
            <translation>Не удаётся записать %1: %2</translation>
        </message>
        <message>
            <source>%1: no such file</source>
            <translation>%1: файл не найден</translation>
        </message>
        <message>
            <source>%1 is a directory, not a file</source>
            <translation>%1 - каталог, а не файл</translation>
        </message>
        <message>
            <source>%1 is not a regular file</source>
            <translation>%1 не является обычным файлом</translation>
        </message>
        <message>
            <source>kxdfu: %1
Run "kxdfu help" for the commands and their options.</source>
            <translation>kxdfu: %1
Запустите "kxdfu help", чтобы увидеть команды и их параметры.</translation>
        </message>
        <message>
            <source>List the devices that can be reached.</source>
            <translation>Показать доступные устройства.</translation>
        </message>
        <message>
            <source>Show a device's status record and version.</source>
            <translation>Показать состояние и версию устройства.</translation>
        </message>
        <message>
            <source>Show what a package holds (no device).</source>
            <translation>Показать содержимое пакета (без устройства).</translation>
        </message>
        <message>
            <source>Write a package to a device, then launch its firmware.</source>
            <translation>Записать пакет в устройство и запустить прошивку.</translation>
        </message>
        <message>
            <source>Start the firmware on a device.</source>
            <translation>Запустить прошивку устройства.</translation>
        </message>
        <message>
            <source>Restart a device's bootloader.</source>
            <translation>Перезапустить загрузчик устройства.</translation>
        </message>
        <message>
            <source>Erase a device's external storage.</source>
            <translation>Стереть внешнюю память устройства.</translation>
        </message>
        <message>
            <source>Make a package from a firmware image.</source>
            <translation>Собрать пакет из образа прошивки.</translation>
        </message>
        <message>
            <source>Show the help of a command.</source>
            <translation>Показать справку по команде.</translation>
        </message>
        <message>
            <source>Show this help.</source>
            <translation>Показать эту справку.</translation>
        </message>
        <message>
            <source>Show the version.</source>
            <translation>Показать версию.</translation>
        </message>
        <message>
            <source>Write JSON Lines on stdout.</source>
            <translation>Выводить JSON Lines в stdout.</translation>
        </message>
        <message>
            <source>Print nothing on stderr but errors.</source>
            <translation>Не выводить в stderr ничего, кроме ошибок.</translation>
        </message>
        <message>
            <source>Also print the protocol steps.</source>
            <translation>Также выводить шаги протокола.</translation>
        </message>
        <message>
            <source>A product of the device database.</source>
            <translation>Продукт из базы устройств.</translation>
        </message>
        <message>
            <source>A device type of the device database (boot1, ...).</source>
            <translation>Тип устройства из базы устройств (boot1, ...).</translation>
        </message>
        <message>
            <source>Only the USB device at this hidraw node or path.</source>
            <translation>Только USB-устройство с этим узлом hidraw или путём.</translation>
        </message>
        <message>
            <source>Only the USB device with this serial number.</source>
            <translation>Только USB-устройство с этим серийным номером.</translation>
        </message>
        <message>
            <source>The serial port of an RS485 bus.</source>
            <translation>Последовательный порт шины RS485.</translation>
        </message>
        <message>
            <source>Line speed of the bus, 1200 to 4000000 (default: the stored one, 115200).</source>
            <translation>Скорость шины, от 1200 до 4000000 (по умолчанию сохранённая, 115200).</translation>
        </message>
        <message>
            <source>Bus address 0..254; absent, -1 or 255: the first device a scan finds.</source>
            <translation>Адрес на шине 0..254; не задан, -1 или 255: первое устройство, найденное сканированием.</translation>
        </message>
        <message>
            <source>Leave the bootloader running after the flash.</source>
            <translation>Оставить загрузчик работающим после прошивки.</translation>
        </message>
        <message>
            <source>Refuse a package whose body has another SHA-256.</source>
            <translation>Отклонить пакет, тело которого имеет другой SHA-256.</translation>
        </message>
        <message>
            <source>The board word, hexadecimal.</source>
            <translation>Идентификатор платы, шестнадцатеричный.</translation>
        </message>
        <message>
            <source>The package's description (Latin-1).</source>
            <translation>Описание пакета (Latin-1).</translation>
        </message>
        <message>
            <source>The package file to write.</source>
            <translation>Записываемый файл пакета.</translation>
        </message>
        <message>
            <source>SELECTOR: --product NAME or --type KEY, narrowed by --path P or --serial SN;
or an RS485 bus: --device PORT [--baud B] [--address A].
</source>
            <translation>SELECTOR: --product NAME или --type KEY, уточнённые --path P или --serial SN;
либо шина RS485: --device PORT [--baud B] [--address A].
</translation>
        </message>
        <message>
            <source>Unknown command: %1</source>
            <translation>Неизвестная команда: %1</translation>
        </message>
        <message>
            <source>No command given.</source>
            <translation>Команда не задана.</translation>
        </message>
        <message>
            <source>Unexpected argument: %1</source>
            <translation>Лишний аргумент: %1</translation>
        </message>
        <message>
            <source>Missing argument: %1</source>
            <translation>Не хватает аргумента: %1</translation>
        </message>
        <message>
            <source>Invalid --baud value: %1 (a line speed of %2 to %3 Bd)</source>
            <translation>Недопустимое значение --baud: %1 (скорость от %2 до %3 Бод)</translation>
        </message>
        <message>
            <source>Invalid --address value: %1 (0 to 254; -1 or 255 scan the bus)</source>
            <translation>Недопустимое значение --address: %1 (от 0 до 254; -1 или 255 - сканирование шины)</translation>
        </message>
        <message>
            <source>--baud and --address need --device.</source>
            <translation>--baud и --address требуют --device.</translation>
        </message>
        <message>
            <source>--path and --serial select USB devices; they do not go with --device.</source>
            <translation>--path и --serial выбирают USB-устройства; с --device они не сочетаются.</translation>
        </message>
        <message>
            <source>No device selected: give --product, --type or --device.</source>
            <translation>Устройство не выбрано: укажите --product, --type или --device.</translation>
        </message>
        <message>
            <source>Invalid --sha256 value: %1 (64 hexadecimal digits)</source>
            <translation>Недопустимое значение --sha256: %1 (64 шестнадцатеричные цифры)</translation>
        </message>
        <message>
            <source>Status polls: fixed (default) or adaptive (see README).</source>
            <translation>Опрос состояния: fixed (по умолчанию) или adaptive (см. README).</translation>
        </message>
        <message>
            <source>Invalid --pacing value: %1 (fixed or adaptive)</source>
            <translation>Недопустимое значение --pacing: %1 (fixed или adaptive)</translation>
        </message>
        <message>
            <source>Missing argument: BODY</source>
            <translation>Не хватает аргумента: BODY</translation>
        </message>
        <message>
            <source>pack needs --board.</source>
            <translation>pack требует --board.</translation>
        </message>
        <message>
            <source>Invalid --board value: %1 (up to 8 hexadecimal digits)</source>
            <translation>Недопустимое значение --board: %1 (до 8 шестнадцатеричных цифр)</translation>
        </message>
        <message>
            <source>pack needs -o OUT.</source>
            <translation>pack требует -o OUT.</translation>
        </message>
        <message>
            <source>Usage: kxdfu [--json] [-q|-v] COMMAND [options]
Flashes and serves devices running the DFU bootloader, without a window.

Commands:
</source>
            <translation>Использование: kxdfu [--json] [-q|-v] COMMAND [параметры]
Прошивает и обслуживает устройства с загрузчиком DFU, без окна.

Команды:
</translation>
        </message>
        <message>
            <source>
Global options: --json, -q/--quiet, -v/--verbose, -h/--help, --version.
Run "kxdfu help COMMAND" for the options of a command.
</source>
            <translation>
Общие параметры: --json, -q/--quiet, -v/--verbose, -h/--help, --version.
Запустите "kxdfu help COMMAND", чтобы увидеть параметры команды.
</translation>
        </message>
        <message>
            <source>Flash every matching USB device, or every device a bus scan finds.</source>
            <translation>Прошить каждое подходящее USB-устройство или каждое устройство, найденное опросом шины.</translation>
        </message>
        <message>
            <source>USB devices or RS485 lines flashed at once (default 4).</source>
            <translation>Сколько USB-устройств или линий RS485 прошивать одновременно (по умолчанию 4).</translation>
        </message>
        <message>
            <source>Start no further device after a failure.</source>
            <translation>После первой ошибки не начинать прошивку следующих устройств.</translation>
        </message>
        <message>
            <source>Write the summary as JSON to this file.</source>
            <translation>Записать итоговую таблицу в этот файл в формате JSON.</translation>
        </message>
        <message>
            <source>Invalid --address list: %1 (addresses 0 to 254, each once)</source>
            <translation>Неверный список --address: %1 (адреса от 0 до 254, каждый один раз)</translation>
        </message>
        <message>
            <source>Invalid --jobs value: %1 (1 to %2)</source>
            <translation>Неверное значение --jobs: %1 (от 1 до %2)</translation>
        </message>
        <message>
            <source>--all scans the bus; it does not go with --address.</source>
            <translation>--all опрашивает шину; с --address он не сочетается.</translation>
        </message>
        <message>
            <source>--%1 is given more than once; only flash takes several devices.</source>
            <translation>--%1 указан несколько раз; несколько устройств принимает только flash.</translation>
        </message>
        <message>
            <source>ok</source>
            <translation>успешно</translation>
        </message>
        <message>
            <source>not started</source>
            <translation>не начато</translation>
        </message>
        <message>
            <source>failed (%1)</source>
            <translation>ошибка (%1)</translation>
        </message>
        <message>
            <source>The package %1 changed during the run</source>
            <translation>Пакет %1 изменился во время работы</translation>
        </message>
        <message>
            <source>device</source>
            <translation>устройство</translation>
        </message>
        <message>
            <source>result</source>
            <translation>результат</translation>
        </message>
        <message>
            <source>time</source>
            <translation>время</translation>
        </message>
        <message>
            <source>error</source>
            <translation>ошибка</translation>
        </message>
        <message>
            <source>%1 s</source>
            <translation>%1 с</translation>
        </message>
        <message>
            <source>Interrupted: %1 of %2 devices were flashed.</source>
            <translation>Прервано: прошито устройств: %1 из %2.</translation>
        </message>
        <message>
            <source>%1 of %2 devices were flashed.</source>
            <translation>Прошито устройств: %1 из %2.</translation>
        </message>
        <message>
            <source>Cannot write the report %1: %2</source>
            <translation>Не удалось записать отчёт %1: %2</translation>
        </message>
        <message numerus="yes">
            <source>%n devices match; flash them all with --all, or pick with --serial SN or --path P</source>
            <translation>
                <numerusform>Подходит %n устройство; прошейте все с --all или выберите одно с --serial SN или --path P</numerusform>
                <numerusform>Подходят %n устройства; прошейте все с --all или выберите одно с --serial SN или --path P</numerusform>
                <numerusform>Подходят %n устройств; прошейте все с --all или выберите одно с --serial SN или --path P</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%n device(s) answered: %1</source>
            <translation>
                <numerusform>Ответило %n устройство: %1</numerusform>
                <numerusform>Ответили %n устройства: %1</numerusform>
                <numerusform>Ответили %n устройств: %1</numerusform>
            </translation>
        </message>
    </context>
</TS>
