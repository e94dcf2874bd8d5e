// The file dialog for choosing a character: a preview of the selected file
// beside the list, the shipped characters one side-bar entry away, and in
// that folder nothing but character files.
#pragma once

#include <QString>

class QFileDialog;

namespace horavox::core {

// The side bar's name for the folder of the characters that come with the program.
QString shippedCharactersLabel();

// The folder of the characters that come with the program: the first
// character folder, other than the user's own, that holds a character file.
// Empty when there is none.
QString shippedCharacterDir();

// Sets up a (non-native) file dialog for character files.
void prepareCharacterFileDialog(QFileDialog &dialog, const QString &shippedDir);

} // namespace horavox::core
