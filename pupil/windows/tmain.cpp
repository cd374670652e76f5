#include "pupil/windows/tmain.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "pupil/windows/notices.h"
#include "pupil/windows/pupil_app.h"
#include "pupil/windows/tdialog.h"
#include "pupil/windows/tfkatalog.h"
#include "shared/ui/message_box.h"

namespace pupil {

Tmain::Tmain(PupilApp& app)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      app_(app) {
  setObjectName(QStringLiteral("main"));
  setWindowTitle(QStringLiteral("  Квестарь (ученик) v 1.0a"));
  auto* layout = new QGridLayout(this);

  lTemaName = new QLabel(QStringLiteral("Тема: "), this);
  lTemaName->setObjectName(QStringLiteral("lTemaName"));
  lTemaName->setStyleSheet(QStringLiteral("color: #008000; font-weight: bold;"));
  lTemaName->setWordWrap(true);

  gPupils = new QTableWidget(this);
  gPupils->setObjectName(QStringLiteral("gPupils"));
  gPupils->setColumnCount(1);
  gPupils->horizontalHeader()->hide();
  gPupils->verticalHeader()->hide();
  gPupils->horizontalHeader()->setStretchLastSection(true);
  gPupils->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gPupils->setSelectionBehavior(QAbstractItemView::SelectRows);
  gPupils->setSelectionMode(QAbstractItemView::SingleSelection);
  gPupils->setMinimumSize(360, 300);

  bOK = new QPushButton(QStringLiteral("Начать"), this);
  bOK->setObjectName(QStringLiteral("bOK"));
  QFont bold = bOK->font();
  bold.setBold(true);
  bOK->setFont(bold);
  bOK->setMinimumHeight(200);
  bOK->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  bEnd = new QPushButton(QStringLiteral("Закончить"), this);
  bEnd->setObjectName(QStringLiteral("bEnd"));
  bPath = new QPushButton(QStringLiteral("Изменить путь к базам данных"), this);
  bPath->setObjectName(QStringLiteral("bPath"));

  layout->addWidget(lTemaName, 0, 0, 1, 2);
  layout->addWidget(gPupils, 1, 0, 2, 1);
  layout->addWidget(bOK, 1, 1);
  layout->addWidget(bEnd, 2, 1, Qt::AlignTop);
  layout->addWidget(bPath, 3, 0, 1, 2);

  connect(bOK, &QPushButton::clicked, this, &Tmain::bOKClick);
  connect(bEnd, &QPushButton::clicked, this, &Tmain::bEndClick);
  connect(bPath, &QPushButton::clicked, this, &Tmain::bPathClick);
  connect(gPupils, &QTableWidget::cellDoubleClicked, this, [this](int, int) { bOKClick(); });
  resize(560, 440);
  centreOnScreen(this);
}

void Tmain::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (e->spontaneous() || showPending_) return;
  showPending_ = true;
  QTimer::singleShot(0, this, &Tmain::FormShow);
}

void Tmain::FormShow() {
  showPending_ = false;
  if (!isVisible()) return;
  ClientSession& s = app_.session();
  if (!s.showList(*this)) {
    close();
    return;
  }
  fillList();
  ++shownCount_;
}

void Tmain::fillList() {
  ClientSession& s = app_.session();
  lTemaName->setText(QStringLiteral("Тема: ") + s.state.assignTemaName);
  kdata::TableDataset& p = s.tPupils;
  const int fio = p.requireField("fio");
  gPupils->setRowCount(p.recordCount());
  for (int i = 0; i < p.recordCount(); ++i) {
    gPupils->setItem(i, 0, new QTableWidgetItem(QString::fromStdString(p.row(i).asText(fio))));
  }
  if (p.recordCount() > 0) gPupils->setCurrentCell(0, 0);
  // With no pupil in the class there is nobody to start a test for.
  bOK->setEnabled(s.canStart());
}

void Tmain::bOKClick() {
  ClientSession& s = app_.session();
  if (!s.canStart()) return;
  s.tPupils.moveTo(std::max(0, gPupils->currentRow()));
  s.takePupil();
  app_.run().newRun();
  if (!kui::confirm(this, QStringLiteral("Отвечает: ") + s.state.pupilFio)) return;
  hide();
  app_.dialog->showMaximized();
}

void Tmain::bEndClick() { close(); }

void Tmain::bPathClick() {
  app_.session().changeDirectory(*this);
  hide();
  show();
}

void Tmain::closeEvent(QCloseEvent* e) {
  QWidget::closeEvent(e);
  emit ended();
}

void Tmain::showOpenError() { kui::information(this, kOpenErrorText); }

bool Tmain::runDirectoryDialog(QString& dir) { return app_.katalog->run(dir); }

}  // namespace pupil
