// Qt's own windows as both programs show them: in Russian, and file dialogs that fit and
// leave nothing behind.
#pragma once

class QCoreApplication;
class QFileDialog;

namespace kui {

// Installs Qt's Russian translations (qtbase_ru from Qt's translations folder) into app, so
// that the standard dialogs and buttons read in Russian ("Отмена", "Имя файла:"). The
// translator lives as long as app. When they are missing, a warning says which package to
// install and false is returned; the program goes on with Qt's English texts.
bool loadQtTranslations(QCoreApplication& app);

// Makes a file dialog of Qt's own (not the desktop's, so that it is the same everywhere and is
// a window of the program) fit what it shows: the Size, Type and Date columns of its detailed
// view are as wide as their contents each time a folder is read, and the places list shows
// its names. The completion pop-up of the name box, a window of its own, closes with the
// dialog and stays closed while it is hidden (a folder read after the dialog closed would
// otherwise open it again on the desktop).
void prepareFileDialog(QFileDialog* dialog);

}  // namespace kui
