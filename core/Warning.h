#pragma once
#include <QString>

// The program's warning: a modal box titled "Brenik OS Updater - Warning" with the caution
// icon and one OK button; its text is the headline, two line ends and the detail line.
void ShowWarning(const QString &headline, const QString &detail);
