#pragma once
#include <QtGlobal>

// A window's saved geometry; -1 in each field when never saved.
struct WindowSettings {
    qint32 Top = -1;
    qint32 Left = -1;
    qint32 Width = -1;
    qint32 Height = -1;
};
