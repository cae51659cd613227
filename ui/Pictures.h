#pragma once
// The pictures of the program's Resources folder. Each is read from its PNG file on
// first use and kept for the rest of the run; a picture that cannot be read is a null
// QPixmap ("none": show nothing) and is tried again at the next access.
#include <QPixmap>
#include <QString>

// The badge of the development tool (200 x 32), shown by the About window.
QPixmap MwKiln();
// The splash window's icon, stretched into its 128 x 128 canvas.
QPixmap SplashIcon();
// The application icon (64 x 64), shown by the About and main windows.
QPixmap AboutIcon();

namespace Pictures {

// The folder the pictures are read from: "Resources" in the parent of the executable's
// folder, unless a folder has been set; empty when it cannot be had.
QString ResourcesFolder();
// Reads the pictures from folder instead (empty: back to the program's own). Pictures
// already loaded are kept.
void SetResourcesFolder(const QString &folder);

} // namespace Pictures
