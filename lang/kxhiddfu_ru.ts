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
</context>
</TS>
