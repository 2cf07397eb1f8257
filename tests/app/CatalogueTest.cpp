// The catalogue list of the real window: the header-click sort with its markers and comparisons, the rule
// that enables Import and Export from the selection, and Search / Next / Prev. with the focus mark.
#include "WindowFixture.h"

#include <QLineEdit>
#include <QPushButton>

using namespace quornel;
using namespace quornel::test;

// QTest keeps the cells of a data table as QVariant, so CatalogueRow has to be known to the
// meta-type system before addColumn and QFETCH can carry it. The macro belongs outside any
// namespace, hence the full name.
Q_DECLARE_METATYPE(quornel::CatalogueRow)

namespace {

// Defaults leave the columns a case does not look at equal: size 0 and 1 x 1 pixel. A row of the
// comparison table names the values it is about and the offset.
CatalogueRow Row(std::uint32_t offset, std::string name, std::string type, std::uint32_t size = 0,
                 std::uint16_t w = 1, std::uint16_t h = 1) {
    CatalogueRow r;
    r.offset = offset;
    r.name = std::move(name);
    r.type = std::move(type);
    r.size = size;
    r.width = w;
    r.height = h;
    return r;
}

// Reduces a comparison result to -1, 0 or 1, so the table checks the direction and not the size of
// the number CompareRows returns.
int Sign(std::int32_t v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Entries for the sort: kinds, sizes, names and descriptions chosen so each column orders them differently.
TexLayout SortTex() {
    // The order of the Add calls is the table order, sizes 300, 100, 200, 50. The sizes are set by
    // hand after the helpers have run, so they need not fit the pixel data. "Wall" and "WALL" are
    // there to tie once letter case is folded.
    TexBuilder b;
    auto rgba = RgbaEntry("Wall", 16, 16);
    rgba.size = 300;
    b.Add(rgba);
    auto dxt3 = DxtEntry("crate", 3, 128, 128, {16});
    dxt3.size = 100;
    b.Add(dxt3);
    auto paln = PalnEntry("WALL", 256, 1, 2);
    // The height makes the description 256x256, which descriptionSortsAsText needs between 16x16
    // and 4x4. The pixel data is dropped instead of being rebuilt for that height.
    paln.height = 256;
    paln.payload.clear();
    paln.size = 200;
    b.Add(paln);
    auto dxt1 = DxtEntry("apple", 1, 4, 4, {8});
    dxt1.size = 50;
    b.Add(dxt1);
    return b.Build();
}

// 15 entries; rows 3, 7 and 12 have "brick" in their names.
TexLayout SearchTex() {
    TexBuilder b;
    // The three matches hold the word at the end, start and tail of the name and in different
    // letter case, so a search that compares case or just the beginning misses some of them.
    for (int i = 0; i < 15; ++i) {
        std::string name = "tile" + std::to_string(i);
        if (i == 3) {
            name = "WALL_Brick02";
        } else if (i == 7) {
            name = "bricks_old";
        } else if (i == 12) {
            name = "red-BRICK";
        }
        // Even rows are RGBA and odd rows DXT1. The matches at 3, 7 and 12 thus fall on both
        // kinds, and row 0 is of a known kind, which searchKeepsTheSelection relies on.
        b.Add(i % 2 == 0 ? RgbaEntry(name, 2, 2) : DxtEntry(name, 1, 4, 4, {8}));
    }
    TexEntrySpec accented;
    accented.tag = "ABGR";
    // A single byte E9, the small e with acute in Latin-1. searchTextRules looks for it as U+00E9,
    // which would be two bytes in UTF-8, so the text must be matched in the one-byte form.
    accented.name = "caf\xe9";
    accented.payload = RgbaPayload(1, 1, 1);
    accented.width = 1;
    accented.height = 1;
    b.Add(accented); // row 15
    return b.Build();
}

} // namespace

class CatalogueTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void compare_data();
    void compare();
    void headerClicksSortAndMark();
    void descriptionSortsAsText();
    void rebuildKeepsTheMarkers();
    void selectionRule();
    void selectionRuleOnUnselect();
    void selectionByMouse();
    void searchNextPrev();
    void searchKeepsTheSelection();
    void searchTextRules();
    void nextAfterResort();
    void nextWithoutFocusMark();

private:
    // Brings a TEX file into the window without an archive: the ini file is written first, then
    // the window starts, then the file is parsed from its path. The caller owns the session and
    // the folder and must keep both until it is done with the returned form.
    TfrmQuornel& Load(Session& s, const TexLayout& tex, TempDir& work) {
        s.program.WriteFullIni();
        TfrmQuornel& form = s.Start();
        const auto path = work / "list.tex";
        tex.WriteTo(path);
        form.TexPathName = path.string();
        form.ParseTex(form.TexPathName);
        return form;
    }
};

// Column numbers follow the headers: 0 Offset, 1 Name, 2 Type, 3 Size, 5 Description. The sign is
// that of a against b, so -1 puts a first.
void CatalogueTest::compare_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<CatalogueRow>("a");
    QTest::addColumn<CatalogueRow>("b");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<int>("sign");
    QTest::newRow("offset numeric") << 0 << Row(500, "", "") << Row(900, "", "") << false << -1;
    // As text "1000" would come before "900", because '1' is below '9'.
    QTest::newRow("offset 1000 after 900, not as text")
        << 0 << Row(1000, "", "") << Row(900, "", "") << false << 1;
    // 4294967295 read as a signed 32-bit number is -1, and the difference to 1 cut to 32 bits is
    // -2. Either shortcut would put the large offset first.
    QTest::newRow("offset above 2^31 after a small one")
        << 0 << Row(4294967295u, "", "") << Row(1, "", "") << false << 1;
    QTest::newRow("descending turns the sign") << 0 << Row(500, "", "") << Row(900, "", "") << true << 1;
    // The offsets 1 and 2 differ but the result is still 0: a tie is not broken by another column,
    // and turning the sign leaves it a tie.
    QTest::newRow("equal stays equal descending") << 3 << Row(1, "", "", 7) << Row(2, "", "", 7) << true << 0;
    // The opposite of text order, where "20" would follow "100".
    QTest::newRow("size numeric") << 3 << Row(1, "", "", 20) << Row(2, "", "", 100) << false << -1;
    QTest::newRow("name letter case folded") << 1 << Row(1, "Wall", "") << Row(2, "WALL", "") << false << 0;
    QTest::newRow("shorter name first") << 1 << Row(1, "ab", "") << Row(2, "ABC", "") << false << -1;
    // This fixes the direction of the folding. With 'a' raised to 'A' (41 hex) the underscore (5F)
    // comes after it; lowering letters would leave 'a' at 61 and turn the result round.
    QTest::newRow("underscore after folded letters") << 1 << Row(1, "_", "") << Row(2, "a", "") << false << 1;
    // E9 is 233 as an unsigned byte, but -23 where char is signed, which would put it before every
    // plain letter.
    QTest::newRow("high byte after z, unsigned") << 1 << Row(1, "\xe9", "") << Row(2, "z", "") << false << 1;
    QTest::newRow("type DXT1 before DXT3") << 2 << Row(1, "", "DXT1") << Row(2, "", "DXT3") << false << -1;
    QTest::newRow("type PALN before RGBA") << 2 << Row(1, "", "PALN") << Row(2, "", "RGBA") << false << -1;
    QTest::newRow("description as text")
        << 5 << Row(1, "", "", 0, 128, 128) << Row(2, "", "", 0, 16, 16) << false << -1;
}

void CatalogueTest::compare() {
    QFETCH(int, column);
    QFETCH(CatalogueRow, a);
    QFETCH(CatalogueRow, b);
    QFETCH(bool, descending);
    QFETCH(int, sign);
    QCOMPARE(Sign(CompareRows(a, b, column, descending)), sign);
}

void CatalogueTest::headerClicksSortAndMark() {
    Session s;
    TempDir work;
    TfrmQuornel& form = Load(s, SortTex(), work);
    // Taken before the first click, so the reversed order is checked against the offsets the
    // builder really gave and not against fixed numbers.
    const QStringList offsets = Column(form, kColOffset);

    // The state already stands at Offset ascending: the first click sorts from the highest offset down.
    ClickHeader(form, kColOffset);
    QCOMPARE(Headers(form).at(0), QStringLiteral("-Offset"));
    QStringList reversed(offsets.rbegin(), offsets.rend());
    QCOMPARE(Column(form, kColOffset), reversed);

    // Another column starts ascending whatever the direction of the last one, and the marker
    // leaves Offset. A second click on the same column turns the direction.
    ClickHeader(form, kColSize);
    QCOMPARE(Headers(form), QStringList({"Offset", "Name", "Type", "+Size", "Index", "Description"}));
    QCOMPARE(Column(form, kColSize), QStringList({"50", "100", "200", "300"}));
    ClickHeader(form, kColSize);
    QCOMPARE(Headers(form).at(kColSize), QStringLiteral("-Size"));
    QCOMPARE(Column(form, kColSize), QStringList({"300", "200", "100", "50"}));

    ClickHeader(form, kColName);
    QCOMPARE(Headers(form), QStringList({"Offset", "+Name", "Type", "Size", "Index", "Description"}));
    // Two names are enough: "Wall" and "WALL" compare as equal, so their order is not settled by
    // this column.
    QCOMPARE(Column(form, kColName).mid(0, 2), QStringList({"apple", "crate"}));
    QCOMPARE(form.SortColumn, kColName);
    QVERIFY(!form.SortDescending);

    ClickHeader(form, kColType);
    QCOMPARE(Column(form, kColType), QStringList({"DXT1", "DXT3", "PALN", "RGBA"}));
}

void CatalogueTest::descriptionSortsAsText() {
    Session s;
    TempDir work;
    TfrmQuornel& form = Load(s, SortTex(), work);
    ClickHeader(form, kColDescription);
    // Compared character by character: "128x128" comes before "16x16" because '2' is below '6',
    // and "4x4" ends up last although it is the smallest picture.
    QCOMPARE(Column(form, kColDescription), QStringList({"128x128", "16x16", "256x256", "4x4"}));
}

void CatalogueTest::rebuildKeepsTheMarkers() {
    Session s;
    TempDir work;
    TfrmQuornel& form = Load(s, SortTex(), work);
    ClickHeader(form, kColSize);
    form.butReload->click();
    // Rows come back in table order while the marker still names Size.
    QCOMPARE(Headers(form).at(kColSize), QStringLiteral("+Size"));
    QCOMPARE(Column(form, kColSize), QStringList({"300", "100", "200", "50"}));
    // The stored state stays with the marker, so the two agree even while the rows are not in that
    // order.
    QCOMPARE(form.SortColumn, kColSize);
}

void CatalogueTest::selectionRule() {
    Session s;
    TempDir work;
    TfrmQuornel& form = Load(s, DemoTex(), work);
    SelectRows(form, {0});
    QVERIFY(form.butImport->isEnabled());
    QVERIFY(form.butExport->isEnabled());
    // Import wants a single entry, Export accepts several.
    SelectRows(form, {0, 1});
    QVERIFY(!form.butImport->isEnabled());
    QVERIFY(form.butExport->isEnabled());
    SelectRows(form, {4}); // the unknown kind alone
    QVERIFY(!form.butImport->isEnabled());
    QVERIFY(!form.butExport->isEnabled());
    // Row 4 has just switched both off, so this also shows that a known kind brings Import back.
    SelectRows(form, {3});
    QVERIFY(form.butImport->isEnabled());
    // Clearing the list disables both.
    form.CloseTex();
    QVERIFY(!form.butImport->isEnabled());
    QVERIFY(!form.butExport->isEnabled());
}

void CatalogueTest::selectionRuleOnUnselect() {
    Session s;
    TempDir work;
    TfrmQuornel& form = Load(s, DemoTex(), work);
    QItemSelectionModel* sel = form.lstTEX->selectionModel();
    // Works on the selection model directly, to change one row and leave the others alone. The
    // Rows flag is needed because selectedRows counts a row when all its columns are selected.
    const auto toggle = [&](int row, QItemSelectionModel::SelectionFlag how) {
        sel->select(form.lstTEX->model()->index(row, 0), how | QItemSelectionModel::Rows);
    };
    // Unselecting the only selected row of a known kind leaves both enabled.
    SelectRows(form, {0});
    toggle(0, QItemSelectionModel::Deselect);
    QVERIFY(sel->selectedRows().isEmpty());
    QVERIFY(form.butImport->isEnabled());
    QVERIFY(form.butExport->isEnabled());

    // Of two selected rows, the one just unselected decides.
    SelectRows(form, {0, 4});
    toggle(4, QItemSelectionModel::Deselect); // the unknown one goes: both off, the RGBA row still selected
    QVERIFY(!form.butImport->isEnabled());
    QVERIFY(!form.butExport->isEnabled());
    // The same pair again with the other row leaving. The two runs differ in which row goes, and
    // the outcome follows that row and not the one that remains.
    SelectRows(form, {0, 4});
    toggle(0, QItemSelectionModel::Deselect); // the RGBA one goes: both on, the unknown row still selected
    QVERIFY(form.butImport->isEnabled());
    QVERIFY(form.butExport->isEnabled());
}

void CatalogueTest::selectionByMouse() {
    Session s;
    TempDir work;
    TfrmQuornel& form = Load(s, DemoTex(), work);
    QAbstractItemView* view = form.lstTEX;
    const auto click = [&](int row, Qt::KeyboardModifiers mods) {
        // visualRect answers in viewport coordinates, and the viewport is the widget that takes an
        // item view's mouse events, so the click must be sent there and not to the view.
        const QRect rect = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, mods, rect.center());
    };
    click(1, Qt::NoModifier);
    QVERIFY(form.butImport->isEnabled());
    click(2, Qt::ControlModifier);
    QVERIFY(!form.butImport->isEnabled());
    QVERIFY(form.butExport->isEnabled());
    // A plain click moves the selection from two rows to the unknown one.
    click(4, Qt::NoModifier);
    // Row 4 comes in while known rows go out. The buttons follow the new row here, although
    // unselecting a known row by itself would leave them on.
    QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
    QVERIFY(!form.butImport->isEnabled());
    QVERIFY(!form.butExport->isEnabled());
}

void CatalogueTest::searchNextPrev() {
    Session s;
    TempDir work;
    TfrmQuornel& form = Load(s, SearchTex(), work);
    form.txtSearch->setText(QStringLiteral("brick"));
    form.butSearch->click();
    QCOMPARE(FocusedRow(form), 3);
    QVERIFY(form.butSearchNext->isEnabled());
    QVERIFY(form.butSearchPrev->isEnabled());
    // A widget has the keyboard focus only in an active window, and some platforms do not activate
    // a test window. The focus is therefore checked just when the window is active.
    QVERIFY(form.lstTEX->hasFocus() || !form.isActiveWindow());
    form.butSearchNext->click();
    QCOMPARE(FocusedRow(form), 7);
    form.butSearchNext->click();
    QCOMPARE(FocusedRow(form), 12);
    // Row 12 is the last match. Next does not wrap round to row 3 but leaves the mark where it is.
    form.butSearchNext->click();
    QCOMPARE(FocusedRow(form), 12);
    form.butSearchPrev->click();
    QCOMPARE(FocusedRow(form), 7);
    // The first press goes from 7 to 3, the second finds nothing above and stays at 3.
    form.butSearchPrev->click();
    form.butSearchPrev->click();
    QCOMPARE(FocusedRow(form), 3);
    QCOMPARE(s.program.Key("SearchValue"), std::string("brick"));

    // Typing after a successful search disables Next and Prev. until Search is pressed again.
    QTest::keyClick(form.txtSearch, Qt::Key_S);
    QVERIFY(!form.butSearchNext->isEnabled());
    QVERIFY(!form.butSearchPrev->isEnabled());
    // "Next" does not store the text.
    QCOMPARE(s.program.Key("SearchValue"), std::string("brick"));
}

void CatalogueTest::searchKeepsTheSelection() {
    Session s;
    TempDir work;
    TfrmQuornel& form = Load(s, SearchTex(), work);
    SelectRows(form, {0});
    QVERIFY(form.butImport->isEnabled());
    form.txtSearch->setText(QStringLiteral("brick"));
    form.butSearch->click();
    form.butSearchNext->click();
    QCOMPARE(FocusedRow(form), 7);
    // The mark has moved to row 7 while row 0 is still the selected one: searching moves the
    // current index and not the selection, so the buttons keep the state row 0 gave them.
    const auto selected = form.lstTEX->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected[0].row(), 0);
    QVERIFY(form.butImport->isEnabled());
    QVERIFY(form.butExport->isEnabled());
}

void CatalogueTest::searchTextRules() {
    Session s;
    TempDir work;
    TfrmQuornel& form = Load(s, SearchTex(), work);
    // An empty text finds nothing and is still stored.
    form.txtSearch->setText(QStringLiteral("brick"));
    form.butSearch->click();
    form.txtSearch->clear();
    form.butSearch->click();
    // The search for "brick" had switched Next on and stored its text, so this check and the one
    // below pass only if the empty search resets both.
    QVERIFY(!form.butSearchNext->isEnabled());
    QCOMPARE(s.program.Key("SearchValue"), std::string());

    // Only a to z fold: an accented capital does not find its small letter; the same letter does.
    form.txtSearch->setText(QString::fromUtf8("CAF\u00c9"));
    form.butSearch->click();
    QVERIFY(!form.butSearchNext->isEnabled());
    form.txtSearch->setText(QString::fromUtf8("caf\u00e9"));
    form.butSearch->click();
    QVERIFY(form.butSearchNext->isEnabled());
    // Row 15 is the entry whose name holds the byte E9.
    QCOMPARE(FocusedRow(form), 15);

    // Nothing found: no message.
    form.txtSearch->setText(QStringLiteral("nowhere"));
    form.butSearch->click();
    QVERIFY(s.prompts.Boxes().empty());
}

void CatalogueTest::nextAfterResort() {
    Session s;
    TempDir work;
    TfrmQuornel& form = Load(s, SearchTex(), work);
    form.txtSearch->setText(QStringLiteral("brick"));
    form.butSearch->click();
    // Checked by name, since the sort below changes the row numbers.
    QCOMPARE(CellQText(form.Model().Row(FocusedRow(form)), kColName), QStringLiteral("WALL_Brick02"));
    // By name: bricks_old, red-BRICK, ..., WALL_Brick02; the mark stays on its row.
    ClickHeader(form, kColName);
    QCOMPARE(CellQText(form.Model().Row(FocusedRow(form)), kColName), QStringLiteral("WALL_Brick02"));
    // Sorted by name, the marked row moves from 3 to 15, with bricks_old at 0 and red-BRICK at 2.
    // Prev. has to search from the new place: from the old row 3 it would also reach red-BRICK,
    // but Next below would then have to come back up to 15.
    form.butSearchPrev->click();
    QCOMPARE(CellQText(form.Model().Row(FocusedRow(form)), kColName), QStringLiteral("red-BRICK"));
    form.butSearchNext->click();
    QCOMPARE(CellQText(form.Model().Row(FocusedRow(form)), kColName), QStringLiteral("WALL_Brick02"));
}

void CatalogueTest::nextWithoutFocusMark() {
    Session s;
    TempDir work;
    TfrmQuornel& form = Load(s, SearchTex(), work);
    form.txtSearch->setText(QStringLiteral("brick"));
    form.butSearch->click();
    // A rebuilt list has no mark; Next goes on from the top, Prev. from the bottom.
    form.butReload->click();
    QVERIFY(form.butSearchNext->isEnabled());
    // Cleared by hand as well, so the case starts without a mark whatever the reload has left.
    form.lstTEX->selectionModel()->clearCurrentIndex();
    form.butSearchNext->click();
    QCOMPARE(FocusedRow(form), 3);
    // Next has just put the mark on row 3, from where Prev. would find nothing above. Without a
    // mark it starts below the last row and meets 12 first.
    form.lstTEX->selectionModel()->clearCurrentIndex();
    form.butSearchPrev->click();
    QCOMPARE(FocusedRow(form), 12);
}

// A Q_OBJECT class defined in a .cpp file needs its generated .moc included after the class, or
// the program does not link.
QUORNEL_WINDOW_TEST_MAIN(CatalogueTest)
#include "CatalogueTest.moc"
