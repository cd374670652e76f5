// The small windows of the client: the loading and saving notices and the "Я готов!" window
// shown while a help document is open.
#pragma once

#include <QDialog>
#include <QWidget>

class QLabel;
class QPushButton;

namespace pupil {

// "Загружаются данные...": shown while a pass loads its questions.
class Tpause : public QWidget {
  Q_OBJECT
 public:
  explicit Tpause(QWidget* parent = nullptr);
  QLabel* lText;
};

// "Сохранение результатов...": shown while an attempt is written.
class Tsave : public QWidget {
  Q_OBJECT
 public:
  explicit Tsave(QWidget* parent = nullptr);
  QLabel* lText;
};

// The red ready window, shown modally while the pupil reads a help document.
class TfHelpOk : public QDialog {
  Q_OBJECT
 public:
  explicit TfHelpOk(QWidget* parent = nullptr);
  QPushButton* bReady;
};

// The title of a window that shows no caption. An empty title would not do: the window system
// is then given the program's name instead.
inline const QString kNoCaption = QStringLiteral(" ");

// Shows a window centred on the primary screen.
void centreOnScreen(QWidget* w);
// Lets the notices paint before a long step.
void paintNow();

}  // namespace pupil
