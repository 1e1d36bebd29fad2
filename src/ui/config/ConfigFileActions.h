#pragma once

// "Save to File" and "Restore from File" of the Card Configuration dialog: the file dialog when
// the ConfigFileDialogs setting asks for it (else the default name in the current folder), the
// saved-file functions, and the failure boxes.

#include "config/CardConfigEdit.h"

class QWidget;

namespace kolvra {

// Writes the record that the card and the suppress flag call for, with its checksum; "Unable to
// write saved configuration file." when that fails.
void SaveConfigToFile(QWidget* owner, const CardConfigEdit& edit);

// True when the working copy was replaced from a file (the dialog then fills its controls again).
// False when the user cancelled the file dialog, or the file was refused with "Unable to restore
// configuration data; file is missing, unreadable, or corrupt."; the working copy is then unchanged.
bool RestoreConfigFromFile(QWidget* owner, CardConfigEdit& edit);

} // namespace kolvra
