// The recovery options dialog: its checks in their order, what reaches the
// shell's state on OK, and that Cancel changes nothing.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "gui/options_dialog.h"
#include "gui_test.h"
#include "pagestore/collation_table.h"
#include "support/builder/backup_builder.h"
#include "support/builder/catalog_builder.h"
#include "support/builder/database_builder.h"

namespace pagewright::testing {
namespace {

class OptionsDialogTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;
  // Creates an empty file named `name` in the shared temporary folder and returns its path. The
  // file is closed when `f` goes out of scope, so the file exists but holds no bytes. Several
  // tests reuse the same folder, so a name can already exist from an earlier test.
  QString File(const QString& name) {
    const QString path = dir_.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    return path;
  }
  // Reads the collation table from the folder of the running executable. The collation list test
  // below needs that table to be non-empty.
  static void LoadCollations(AppState& state) { state.collations = LoadCollationTable(ExecutableFolder()); }

 private slots:
  void ChecksRunInOrderAndKeepTheDialogOpen() {
    AppState state;
    LoadCollations(state);
    RecordedMessages told;
    OptionsDialog dialog(state, told.Make());
    const QString damaged = File("damaged.mdf");
    // An empty file whose name contains ".bak" but not at the end; the dialog still takes it as
    // the backup.
    const QString backup = File("Backup.MDF.BAK");  // the extension test is a substring test
    const QString missingFolder = dir_.filePath("no such folder");

    // Each of the three accepts fails one check in turn: first the damaged file is missing, then
    // the backup is a .txt, then the log folder is missing. Each failure adds exactly one message
    // to `told`, and the dialog stays open.
    dialog.SetPaths(dir_.filePath("missing.mdf"), backup, dir_.path());
    dialog.accept();
    dialog.SetPaths(damaged, dir_.filePath("notes.txt"), dir_.path());
    dialog.accept();
    // A valid pair with a missing log folder: the backup path is taken, the
    // damaged file's is not.
    dialog.SetPaths(damaged, backup, missingFolder);
    dialog.accept();
    QCOMPARE(told.told, (QStringList{"Please select valid SQL file path to continue the recovery process.",
                                     "Please select valid backup SQL file path to continue the recovery process.",
                                     "Please select valid Log file path to continue the recovery process."}));
    // Only failed checks have run so far, so the dialog's result is still not Accepted.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(QString::fromStdString(state.backupMdfPath), backup);
    QVERIFY(state.mdfPath.empty());
    // A failed accept leaves the recovery mode at its default of 0, even though the backup path
    // was already written.
    QCOMPARE(state.recoveryMode, 0);

    dialog.SetPaths(damaged, backup, dir_.path());
    dialog.modeList()->setCurrentIndex(1);
    dialog.showDeleted()->setChecked(true);
    dialog.sql2000()->setChecked(true);
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Still three messages: the fourth accept passed every check without adding one.
    QCOMPARE(told.told.size(), 3);
    QCOMPARE(QString::fromStdString(state.mdfPath), damaged);
    QCOMPARE(state.recoveryMode, 2);
    QVERIFY(state.showDeleted);
    QVERIFY(!state.showAdvancedDeleted);
    QVERIFY(state.legacyCatalogMode);
    // `dir_.path()` has no trailing separator; the stored log folder gets one appended.
    QVERIFY(state.logFolder.ends_with('/'));
  }

  // A native backup is known by its content, whatever its name: the dialog
  // takes it as either file, and refuses a file of that name that is none.
  void ABackupIsTakenByItsContent() {
    AppState state;
    LoadCollations(state);
    RecordedMessages told;
    OptionsDialog dialog(state, told.Make());
    build::CatalogBuilder b;
    const QString backup = dir_.filePath("nightly.bak");
    // Writes the first stripe of a backup made from an empty catalog. The name "nightly.bak" is
    // ordinary; the dialog accepts the file because of what it contains.
    build::WriteFileBytes(backup.toStdString(), build::WriteBackup(b.Build().Build(), build::BackupSpec{}).front());
    const QString text = File("notes.bak");
    // An empty file named .bak is refused. Only the first message appears, which shows that the
    // damaged-file check runs before the backup check.
    dialog.SetPaths(text, text, dir_.path());
    dialog.accept();
    QCOMPARE(told.told, QStringList{"Please select valid SQL file path to continue the recovery process."});
    // The same backup file is given as both the damaged file and the backup, and both paths are
    // stored.
    dialog.SetPaths(backup, backup, dir_.path());
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(QString::fromStdString(state.mdfPath), backup);
    QCOMPARE(QString::fromStdString(state.backupMdfPath), backup);
  }

  void CollationListIsSortedAndFollowsManual() {
    AppState state;
    LoadCollations(state);
    QVERIFY2(!state.collations.empty(), "collation.txt beside the tests");
    RecordedMessages told;
    OptionsDialog dialog(state, told.Make());
    QComboBox* list = dialog.collationList();
    QCOMPARE(list->count(), int(state.collations.size()));
    // Checks that neighbouring entries never decrease, using QString's `<=`, which compares UTF-16
    // code units.
    for (int i = 1; i < list->count(); ++i) QVERIFY(list->itemText(i - 1) <= list->itemText(i));
    // Auto-detect starts checked, which keeps the list disabled. Ticking Manual enables the list,
    // and ticking auto-detect again disables it.
    QVERIFY(dialog.autoDetect()->isChecked());
    QVERIFY(!list->isEnabled());
    dialog.manual()->setChecked(true);
    QVERIFY(list->isEnabled());
    dialog.autoDetect()->setChecked(true);
    QVERIFY(!list->isEnabled());

    // "Manual" without touching the list means the collation it shows.
    dialog.manual()->setChecked(true);
    const QString damaged = File("shown.mdf");
    dialog.SetPaths(damaged, damaged, dir_.path());
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!state.collationAutoDetect);
    // The stored key comes from row 0's item data. The next line maps that key back through the
    // collation table to the text row 0 shows.
    QCOMPARE(state.manualCollationKey, list->itemData(0).toLongLong());
    QCOMPARE(QString::fromStdString(state.collations.at(state.manualCollationKey).name), list->itemText(0));
  }

  void CancelLeavesEveryOptionAsItWas() {
    AppState state;
    LoadCollations(state);
    state.collationAutoDetect = false;
    // Earlier values set directly on `state` so that Cancel can be shown to keep them.
    state.manualCollationKey = 52;
    state.mdfPath = "/earlier.mdf";
    RecordedMessages told;
    OptionsDialog dialog(state, told.Make());
    const QString damaged = File("other.mdf");
    dialog.SetPaths(damaged, damaged, dir_.path());
    dialog.autoDetect()->setChecked(true);
    // The dialog's widgets are changed before reject; none of these changes may reach `state`.
    dialog.collationList()->setCurrentIndex(3);
    dialog.reject();
    QVERIFY(!state.collationAutoDetect);
    QCOMPARE(state.manualCollationKey, 52);
    QCOMPARE(state.mdfPath, std::string("/earlier.mdf"));
    // Rejecting shows no messages, because the path checks run only on accept.
    QVERIFY(told.told.isEmpty());
  }
};

// Registers the class under its own name so that gui_tests can run it alone or together with every
// other class.
GuiTestRegistration registration("OptionsDialogTest", [] { return std::make_unique<OptionsDialogTest>(); });

}  // namespace
}  // namespace pagewright::testing

#include "options_dialog_test.moc"
