#pragma once

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QString>

// The finished symbol glyphs, kept for the process and in one file for the next start: the
// theme lookups and SVG rendering behind the window's dozen symbols would otherwise be most of
// its first frame. The file holds the glyphs of one `signature` (the icon themes and the build
// that drew them); a file of another signature, or one that does not read back whole, is
// ignored and replaced at the next save.
class GlyphCache
{
public:
    GlyphCache(QString path, QString signature);

    // The application's cache: a file in the user's cache folder, for the icon themes in use,
    // written two seconds after new glyphs were drawn, or when the application quits.
    static GlyphCache& shared();
    // The icon themes, where they are found and when they were installed, and this build.
    static QString themeSignature();

    // Null when the glyph was never drawn.
    QPixmap find(const QString& key);
    void insert(const QString& key, const QPixmap& pixmap);
    // The glyphs it holds for the file, read from it or drawn since.
    qsizetype count();
    // Forgets every glyph and starts over with `signature` (the icon theme was changed).
    void reset(const QString& signature);
    // Writes the file now; false when it could not be written.
    bool save();

private:
    void loadOnce();
    void scheduleSave();

    QString m_path;
    QString m_signature;
    bool m_loaded = false;
    bool m_savesItself = false;
    bool m_saveScheduled = false;
    bool m_savesOnQuit = false;
    QHash<QString, QPixmap> m_pixmaps;
    QHash<QString, QImage> m_images;
};
