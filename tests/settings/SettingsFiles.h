#pragma once
// Settings files written out by hand, and small file helpers, for the settings tests.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QtTest>

namespace SettingsFiles {

inline const char kSettingsName[] = "BrenikOSUpdater_Prefs.plist";
inline const char kPageName[] = "BrenikOSUpdater_PagePrefs.plist";

// The head and tail of every settings file (the tail ends with the platform line end).
inline const QByteArray kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                "<plist version=\"1.0\">\n"
                                "<dict>";
inline const QByteArray kTail = "</dict>\n</plist>\n\n";

inline QByteArray Entry(const QByteArray &key, const QByteArray &value)
{
    return "\n\t<key>" + key + "</key>\n\t\n\t<string>" + value + "</string>\n\t";
}

using Entries = QList<QPair<QByteArray, QByteArray>>;

inline QByteArray File(const Entries &entries)
{
    QByteArray text = kHead;
    for (const auto &entry : entries)
        text += Entry(entry.first, entry.second);
    return text + kTail;
}

// The twelve keys of the application settings in the order they are written.
inline Entries Twelve(const QByteArray &path, const QByteArray &version, const QList<QByteArray> &main,
                      const QList<QByteArray> &help, const QByteArray &timeout, const QByteArray &port)
{
    // main and help: Left, Top, Width, Heigth.
    return {{"ExecutableFile", path},        {"Pref_Version", version},
            {"Pref_WinMain_Left", main[0]},  {"Pref_WinMain_Top", main[1]},
            {"Pref_WinMain_Width", main[2]}, {"Pref_WinMain_Heigth", main[3]},
            {"Pref_WinHelp_Left", help[0]},  {"Pref_WinHelp_Top", help[1]},
            {"Pref_WinHelp_Width", help[2]}, {"Pref_WinHelp_Heigth", help[3]},
            {"Pref_DetectionTimeout", timeout}, {"Pref_Port", port}};
}

// The file the first start writes, spelled out line by line.
inline const QByteArray kFirstStartFile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>ExecutableFile</key>\n\t\n\t<string></string>\n\t\n"
    "\t<key>Pref_Version</key>\n\t\n\t<string></string>\n\t\n"
    "\t<key>Pref_WinMain_Left</key>\n\t\n\t<string>-1</string>\n\t\n"
    "\t<key>Pref_WinMain_Top</key>\n\t\n\t<string>-1</string>\n\t\n"
    "\t<key>Pref_WinMain_Width</key>\n\t\n\t<string>-1</string>\n\t\n"
    "\t<key>Pref_WinMain_Heigth</key>\n\t\n\t<string>-1</string>\n\t\n"
    "\t<key>Pref_WinHelp_Left</key>\n\t\n\t<string>-1</string>\n\t\n"
    "\t<key>Pref_WinHelp_Top</key>\n\t\n\t<string>-1</string>\n\t\n"
    "\t<key>Pref_WinHelp_Width</key>\n\t\n\t<string>-1</string>\n\t\n"
    "\t<key>Pref_WinHelp_Heigth</key>\n\t\n\t<string>-1</string>\n\t\n"
    "\t<key>Pref_DetectionTimeout</key>\n\t\n\t<string>100</string>\n\t\n"
    "\t<key>Pref_Port</key>\n\t\n\t<string>0</string>\n"
    "\t</dict>\n"
    "</plist>\n"
    "\n";

// count entries "<key>kN</key><string>" (N from 0), each followed by a line end, padded with
// blanks to size bytes. Closed by one "</string>" at the end, every value reaches over all the
// entries after it up to that end tag; else no value has an end tag.
inline QByteArray UnendedValues(int count, qsizetype size, bool closedAtEnd)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "<key>k" + QByteArray::number(i) + "</key><string>\n";
    const QByteArray end = closedAtEnd ? "</string>" : "";
    return text + QByteArray(size - text.size() - end.size(), ' ') + end;
}

inline QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

inline void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace SettingsFiles
