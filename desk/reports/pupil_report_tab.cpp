/*
 * Wires three choosers, a button and a read-only grid to datasets that live in Tdata, so the
 * widget itself stores no report rows. The handlers take their keys from the current rows of those
 * datasets, not from the widgets. Choosing a class refills the pupil list, the button runs the
 * report, and a change of tab closes its query. Exceptions thrown by the queries stop in the
 * handlers, which show them to the user.
 */
#include "desk/reports/pupil_report_tab.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "desk/model/tdata.h"
#include "desk/reports/pupil_report.h"
#include "desk/reports/report_tab.h"
#include "shared/ui/db_grid.h"
#include "shared/ui/db_lookup.h"
#include "shared/ui/message_box.h"

namespace desk {

const QString PupilReportTab::kChooseClass =
    QStringLiteral("Сначала выберите класс в списке классов, затем нажмите «Выполнить».");

PupilReportTab::PupilReportTab(Tdata& data, QTabWidget* pc2, QWidget* parent)
    : QWidget(parent), data_(data) {
  setObjectName(QStringLiteral("PupilReportTab"));
  setUpPupilReport(data.qPupil, data.qOtoPupil);

  DBLookupComboBox2 = new kui::DbLookupCombo(this);
  DBLookupComboBox2->setObjectName(QStringLiteral("DBLookupComboBox2"));
  DBLookupComboBox2->setListSource(data.dsKlass, QStringLiteral("IDKLASS"), QStringLiteral("NAME"));
  DBLookupComboBox2->setMaxVisibleItems(15);
  cbPupilP = new kui::DbLookupCombo(this);
  cbPupilP->setObjectName(QStringLiteral("cbPupilP"));
  cbPupilP->setListSource(data.dsQPupils, QStringLiteral("idpupil"), QStringLiteral("FIO"));
  cbPupilP->setMaxVisibleItems(15);
  cbTemaP = new kui::DbLookupCombo(this);
  cbTemaP->setObjectName(QStringLiteral("cbTemaP"));
  cbTemaP->setListSource(data.dsTema, QStringLiteral("IDTEMA"), QStringLiteral("name"));
  cbTemaP->setMaxVisibleItems(20);
  Button5 = new QPushButton(QStringLiteral("Выполнить"), this);
  Button5->setObjectName(QStringLiteral("Button5"));

  DBGrid7 = new kui::DbGrid(this);
  DBGrid7->setObjectName(QStringLiteral("DBGrid7"));
  DBGrid7->setDataSource(data.dsOtoPupil, gridColumns(pupilReportColumns(), DBGrid7));
  DBGrid7->setGridReadOnly(true);
  DBGrid7->horizontalHeader()->setVisible(false);
  // The question's text takes what the other columns leave, so the seconds stay in sight.
  DBGrid7->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  showReportTexts(DBGrid7);
  setBaseColour(DBGrid7, kCream);

  connect(DBLookupComboBox2, qOverload<int>(&QComboBox::activated), this,
          &PupilReportTab::DBLookupComboBox2Click);
  connect(Button5, &QPushButton::clicked, this, &PupilReportTab::OtchetPoPupil);
  if (pc2) {
    // currentChanged tells only the new index, so tabIndex_ remembers the one before it. With this
    // tab at 2, a change from 2 to 4 finds tabIndex_ 2 and index 4 and closes the query; a change
    // from 4 to 1 leaves it alone.
    connect(pc2, &QTabWidget::currentChanged, this, [this, pc2](int index) {
      // Looked up at every change rather than stored, because inserting or moving pages shifts the
      // index.
      const int mine = pc2->indexOf(parentWidget() ? parentWidget() : this);
      if (tabIndex_ == mine && index != mine) TabSheet7Hide();
      tabIndex_ = index;
    });
    // Starts from the page shown now, so that leaving it as the very first change is noticed.
    tabIndex_ = pc2->currentIndex();
  }

  auto* top = new QHBoxLayout;
  top->addWidget(DBLookupComboBox2);
  top->addWidget(cbPupilP, 2);
  top->addWidget(cbTemaP, 3);
  top->addWidget(Button5);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(top);
  layout->addWidget(DBGrid7);
}

void PupilReportTab::DBLookupComboBox2Click() {
  try {
    reloadPupils(data_.qPupil, data_.tKlass.asInteger("IDKLASS"));
  } catch (const std::exception& e) {
    kui::showError(this, e);
  }
}

void PupilReportTab::OtchetPoPupil() {
  if (!data_.qPupil.isOpen()) {
    kui::information(this, kChooseClass);
    return;
  }
  try {
    // The keys are copied out before the run because runPupilReport reopens qPupil, and its
    // current row is then no longer bound to be the pupil chosen.
    PupilReportKeys keys;
    keys.idklass = data_.tKlass.asInteger("IDKLASS");
    keys.idpupil = data_.qPupil.asInteger("idpupil");
    keys.idtema = data_.tTema.asInteger("IDTEMA");
    runPupilReport(data_.qPupil, data_.qOtoPupil, keys);
  } catch (const std::exception& e) {
    kui::showError(this, e);
  }
}

void PupilReportTab::TabSheet7Hide() { data_.qOtoPupil.close(); }

}  // namespace desk
