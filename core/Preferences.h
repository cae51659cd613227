#pragma once
// The settings store: a map from text keys to values, kept in an XML property-list file
// in the user's preferences folder, plus the page-settings file and the window-geometry
// helpers that the main and help windows share.
#include <QHash>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class QWidget;

// A window's saved geometry; -1 in each field when never saved.
struct WindowSettings {
    qint32 Top = -1;
    qint32 Left = -1;
    qint32 Width = -1;
    qint32 Height = -1;
};

inline bool operator==(const WindowSettings &a, const WindowSettings &b)
{
    return a.Top == b.Top && a.Left == b.Left && a.Width == b.Width && a.Height == b.Height;
}
inline bool operator!=(const WindowSettings &a, const WindowSettings &b) { return !(a == b); }

// A stored value: text or a signed 32-bit integer, whichever was put in.
class PrefValue
{
public:
    PrefValue() = default;
    PrefValue(const QString &text) : mText(text) {}
    PrefValue(const char *text) : mText(QString::fromUtf8(text)) {}
    PrefValue(qint32 number) : mIsInteger(true), mNumber(number) {}

    bool IsInteger() const { return mIsInteger; }
    // Integers in decimal, "-" in front when negative.
    QString ToText() const { return mIsInteger ? QString::number(mNumber) : mText; }
    // Text read as a decimal integer; text that is not one (blanks around it aside, or out of
    // the 32-bit range) reads as 0.
    qint32 ToInt32() const;

    bool operator==(const PrefValue &other) const
    {
        return mIsInteger == other.mIsInteger && (mIsInteger ? mNumber == other.mNumber : mText == other.mText);
    }
    bool operator!=(const PrefValue &other) const { return !(*this == other); }

private:
    bool mIsInteger = false;
    qint32 mNumber = 0;
    QString mText;
};

class Preferences
{
public:
    // Names of the two files inside the preferences folder; empty until the caller sets them.
    QString Filename;
    QString PagePrefsFilename;

    Preferences();

    // The largest settings file that ReadFile reads, in bytes, and the most text (in characters)
    // that the entries of one file may hold together; a file beyond either counts as
    // unreadable. The program's own file stays well below, even with the longest path all escaped.
    static constexpr qint64 kMaxFileBytes = 64 * 1024;

    // Reads the settings file into the map (entries read replace, others stay); true when the
    // text holds a "<key>" with a "</key>" after it.
    bool ReadFile();
    // Writes the map to the settings file; true when it was written. A failed write of the
    // file itself shows nothing: error (when given) then says why. The failures the store
    // shows its own message for leave error as it was.
    bool WriteFile(QString *error = nullptr);
    // The value under key; a missing key first receives defaultValue, which is then stored.
    PrefValue Get(const QString &key, const PrefValue &defaultValue);
    void Put(const QString &key, const PrefValue &value);
    // Writes text to the page-settings file when it is well-formed XML.
    void WritePagePrefsFile(const QString &text);
    // The page-settings file's text when it is well-formed XML, else empty.
    QString ReadPagePrefsFile();
    // Geometry under name + "_Left", "_Top", "_Width", "_Heigth" (the stored spelling).
    void PutWin(const QString &name, const WindowSettings &settings);
    WindowSettings GetWin(const QString &name);
    void DeleteFile();
    void DeletePagePrefsFile();
    void Clear();

    // The keys in the map's enumeration order (the order they were first stored in).
    QStringList Keys() const { return mKeys; }

    // The window's current geometry.
    static WindowSettings CreateWindowSettings(const QWidget *window);
    // Moves the window to the saved corner when some screen's available area holds it, and
    // sizes it only within its minimum and maximum sizes, no larger than the area then
    // holding its corner (the first area when none does) unless its minimum is. screens: the
    // available areas in the platform's order.
    static void ApplyWindowSettings(const WindowSettings &settings, QWidget *window, const QList<QRect> &screens);
    // The same over the computer's screens.
    static void ApplyWindowSettings(const WindowSettings &settings, QWidget *window);

    // The full path of a file named name directly in the preferences folder, or empty when it
    // does not resolve (no folder, or a name that is not a plain file name).
    static QString PathInPrefsFolder(const QString &name);

private:
    static QString FromXML(const QString &text);
    static QString ToXML(const QString &text);
    static bool IsValid(const QString &text);

    QStringList mKeys;                    // enumeration order of mDict
    QHash<QString, PrefValue> mDict;
};
