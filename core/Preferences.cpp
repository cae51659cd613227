#include "core/Preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>
#include <QXmlStreamReader>

#include "platform/Dialogs.h"
#include "platform/FileReplace.h"

namespace {

const QString kDocumentType = QStringLiteral(
    "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">");

// The line end that the write-a-line operation puts after the text.
const QString kLineEnd = QStringLiteral("\n");

// Writes text and one line end in place of the file, in one step (never updated in place).
bool ReplaceFile(const QString &path, const QString &text, QString *error = nullptr)
{
    return ReplaceFileContents(path, (text + kLineEnd).toUtf8(), error);
}

// The whole file as text; false when it is absent or cannot be read, or when it holds more
// than maxBytes (a negative maxBytes: no limit). No more than maxBytes + 1 bytes are read.
bool ReadWholeFile(const QString &path, QString &text, qint64 maxBytes = -1)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = maxBytes < 0 ? file.readAll() : file.read(maxBytes + 1);
    if (maxBytes >= 0 && bytes.size() > maxBytes)
        return false;
    text = QString::fromUtf8(bytes);
    file.close();
    return true;
}

// Finds a marker at or after a start that never moves back, so that the searches of one scan
// together read the text once. A marker found earlier is still the first one while it lies at
// or after the new start, and a marker that was missing stays missing.
class MarkerSearch
{
public:
    MarkerSearch(const QString &text, const QString &marker)
        : mText(text),
          mMarker(marker)
    {
    }

    qsizetype IndexFrom(qsizetype start)
    {
        if (mSearched && (mFound < 0 || mFound >= start))
            return mFound;
        mSearched = true;
        mFound = mText.indexOf(mMarker, start);
        return mFound;
    }
    qsizetype MarkerSize() const { return mMarker.size(); }

private:
    const QString &mText;
    const QString mMarker;
    bool mSearched = false;
    qsizetype mFound = -1;
};

// The first of areas that holds the point, or null.
const QRect *AreaHolding(const QList<QRect> &areas, qint64 left, qint64 top)
{
    for (const QRect &area : areas) {
        // Half-open on both axes, compared in 64 bits so that no sum overflows.
        const qint64 areaLeft = area.left(), areaTop = area.top();
        if (areaLeft <= left && left < areaLeft + area.width() && areaTop <= top && top < areaTop + area.height())
            return &area;
    }
    return nullptr;
}

void DeleteIfExists(const QString &path)
{
    if (!path.isEmpty() && QFileInfo(path).isFile())
        QFile::remove(path);
}

} // namespace

qint32 PrefValue::ToInt32() const
{
    if (mIsInteger)
        return mNumber;
    bool ok = false;
    const int value = mText.toInt(&ok, 10);
    return ok ? value : 0;
}

Preferences::Preferences()
{
    Clear();
}

QString Preferences::PathInPrefsFolder(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return QString();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + name;
}

bool Preferences::ReadFile()
{
    if (Filename.isEmpty()) {
        Dialogs::MsgBox(QStringLiteral("Can't read preferences because no filename has been set"));
        return false;
    }
    QString text;
    if (!ReadWholeFile(PathInPrefsFolder(Filename), text, kMaxFileBytes))
        return false;

    MarkerSearch keyTags(text, QStringLiteral("<key>"));
    MarkerSearch keyEnds(text, QStringLiteral("</key>"));
    MarkerSearch stringTags(text, QStringLiteral("<string>"));
    MarkerSearch stringEnds(text, QStringLiteral("</string>"));

    const qsizetype firstKey = keyTags.IndexFrom(0);
    if (firstKey < 0 || keyEnds.IndexFrom(firstKey) < 0)
        return false;

    // The next search starts inside the value just read, so values can reach over later
    // entries and between them hold the file's text many times over. Nothing is stored until
    // the scan has ended within the bound: past it the file counts as unreadable.
    QList<QPair<QString, QString>> entries;
    qsizetype held = 0;
    qsizetype start = 0;
    for (;;) {
        const qsizetype keyTag = keyTags.IndexFrom(start);
        if (keyTag < 0)
            break;
        const qsizetype keyBegin = keyTag + keyTags.MarkerSize();
        const qsizetype keyEnd = keyEnds.IndexFrom(keyBegin);
        if (keyEnd < 0)
            break;
        const qsizetype stringTag = stringTags.IndexFrom(keyEnd);
        if (stringTag < 0)
            break;
        const qsizetype valueBegin = stringTag + stringTags.MarkerSize();
        const qsizetype valueEnd = stringEnds.IndexFrom(valueBegin);
        // A value without its end tag is taken as empty.
        const qsizetype valueLength = valueEnd < 0 ? 0 : valueEnd - valueBegin;
        held += keyEnd - keyBegin + valueLength;
        if (held > kMaxFileBytes)
            return false;
        entries.append({FromXML(text.mid(keyBegin, keyEnd - keyBegin)), FromXML(text.mid(valueBegin, valueLength))});
        start = valueBegin + 1;
    }
    for (const auto &entry : std::as_const(entries))
        Put(entry.first, PrefValue(entry.second));
    return true;
}

bool Preferences::WriteFile(QString *error)
{
    if (Filename.isEmpty()) {
        Dialogs::MsgBox(QStringLiteral("can't write preferences because no filename has been set"));
        return false;
    }
    if (mKeys.isEmpty()) {
        Dialogs::MsgBox(QStringLiteral("can't write preferences because none have been set"));
        return false;
    }

    QString text;
    text += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    text += kDocumentType + QLatin1Char('\n');
    text += QStringLiteral("<plist version=\"1.0\">\n");
    text += QStringLiteral("<dict>");
    for (const QString &key : std::as_const(mKeys)) {
        text += QStringLiteral("\n\t<key>") + ToXML(key) + QStringLiteral("</key>\n\t");
        text += QStringLiteral("\n\t<string>") + ToXML(mDict.value(key).ToText()) + QStringLiteral("</string>\n\t");
    }
    text += QStringLiteral("</dict>\n</plist>\n");

    const QString path = PathInPrefsFolder(Filename);
    if (path.isEmpty()) {
        Dialogs::MsgBox(QStringLiteral("couldn't write preferences File"));
        return false;
    }
    // A failed write shows nothing here, the old file stays; the caller decides whether the
    // user hears of it.
    return ReplaceFile(path, text, error);
}

PrefValue Preferences::Get(const QString &key, const PrefValue &defaultValue)
{
    if (!mDict.contains(key))
        Put(key, defaultValue);
    return mDict.value(key);
}

void Preferences::Put(const QString &key, const PrefValue &value)
{
    if (!mDict.contains(key))
        mKeys.append(key);
    mDict.insert(key, value);
}

void Preferences::WritePagePrefsFile(const QString &text)
{
    if (!IsValid(text))
        return;
    if (PagePrefsFilename.isEmpty()) {
        Dialogs::MsgBox(QStringLiteral("can't write page preferences because no filename has been set"));
        return;
    }
    const QString path = PathInPrefsFolder(PagePrefsFilename);
    if (path.isEmpty()) {
        Dialogs::MsgBox(QStringLiteral("couldn't write page preferences File"));
        return;
    }
    ReplaceFile(path, text);
}

QString Preferences::ReadPagePrefsFile()
{
    if (PagePrefsFilename.isEmpty()) {
        Dialogs::MsgBox(QStringLiteral("Can't read preferences because no filename has been set"));
        return QString();
    }
    QString text;
    if (!ReadWholeFile(PathInPrefsFolder(PagePrefsFilename), text))
        return QString();
    return IsValid(text) ? text : QString();
}

void Preferences::PutWin(const QString &name, const WindowSettings &settings)
{
    Put(name + QStringLiteral("_Left"), settings.Left);
    Put(name + QStringLiteral("_Top"), settings.Top);
    Put(name + QStringLiteral("_Width"), settings.Width);
    Put(name + QStringLiteral("_Heigth"), settings.Height);
}

WindowSettings Preferences::GetWin(const QString &name)
{
    WindowSettings result;
    result.Left = Get(name + QStringLiteral("_Left"), -1).ToInt32();
    result.Top = Get(name + QStringLiteral("_Top"), -1).ToInt32();
    result.Width = Get(name + QStringLiteral("_Width"), -1).ToInt32();
    result.Height = Get(name + QStringLiteral("_Heigth"), -1).ToInt32();
    return result;
}

void Preferences::DeleteFile()
{
    DeleteIfExists(PathInPrefsFolder(Filename));
}

void Preferences::DeletePagePrefsFile()
{
    DeleteIfExists(PathInPrefsFolder(PagePrefsFilename));
}

void Preferences::Clear()
{
    mKeys = QStringList();
    mDict = QHash<QString, PrefValue>();
}

WindowSettings Preferences::CreateWindowSettings(const QWidget *window)
{
    const QRect g = window->geometry();
    WindowSettings result;
    result.Top = g.top();
    result.Left = g.left();
    result.Width = g.width();
    result.Height = g.height();
    return result;
}

void Preferences::ApplyWindowSettings(const WindowSettings &settings, QWidget *window, const QList<QRect> &screens)
{
    if (AreaHolding(screens, settings.Left, settings.Top))
        window->setGeometry(settings.Left, settings.Top, window->geometry().width(), window->geometry().height());

    // A stored size is no larger than the area the window is now on (or else the first one):
    // a window larger than its screen is of no use and costs its whole backing store. The
    // window's minimum size still holds (resize keeps to it).
    const QPoint corner = window->geometry().topLeft();
    const QRect *area = AreaHolding(screens, corner.x(), corner.y());
    if (!area && !screens.isEmpty())
        area = &screens.first();
    if (window->minimumWidth() <= settings.Width && settings.Width <= window->maximumWidth())
        window->resize(area ? qMin(settings.Width, area->width()) : settings.Width, window->geometry().height());
    if (window->minimumHeight() <= settings.Height && settings.Height <= window->maximumHeight())
        window->resize(window->geometry().width(), area ? qMin(settings.Height, area->height()) : settings.Height);
}

void Preferences::ApplyWindowSettings(const WindowSettings &settings, QWidget *window)
{
    QList<QRect> areas;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens)
        areas.append(screen->availableGeometry());
    ApplyWindowSettings(settings, window, areas);
}

QString Preferences::FromXML(const QString &text)
{
    QString result = text;
    result.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    result.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    result.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return result;
}

QString Preferences::ToXML(const QString &text)
{
    QString result = text;
    result.replace(QStringLiteral("&"), QStringLiteral("&amp;"));
    result.replace(QStringLiteral(">"), QStringLiteral("&gt;"));
    result.replace(QStringLiteral("<"), QStringLiteral("&lt;"));
    return result;
}

bool Preferences::IsValid(const QString &text)
{
    QXmlStreamReader reader(text);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}
