/*
 * Builds the address-book panel on Parent and keeps it in step with the book file: a group combo
 * with its menu, a two-column list of the shown group's contacts, speed buttons and a context
 * menu. The file's sections are read into sections_, with their storable names in groups_ at the
 * same indexes, and Ini.Main.BookIndex marks the group whose entries group_ holds and the list
 * shows. Switching groups saves the shown group first, then loads the new one. Row i of the list
 * always stands for entry i of group_. Selection changes reach the ShowPanel and OnSelectItem
 * callbacks, and TAutoTexts writes the greeting and signature settings into Ini.Main.
 */
#include "pager/main/addrbook.h"

#include "pager/compose.h"
#include "pager/dialogs/dialogs.h"
#include "pager/ini.h"
#include "pager/opdb.h"
#include "platform/app.h"
#include "platform/codepage.h"
#include "platform/inifile.h"
#include "platform/ui/shell.h"
#include "platform/ui/widgets.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <utility>

namespace {

// The captions and messages of this file are UTF-8 literals; fromAnsi converts the book's
// code-page text with codepage::toUnicode.
QString u(const char* utf8) { return QString::fromUtf8(utf8); }
QString fromAnsi(std::string_view s) { return codepage::toUnicode(s); }

// Title of every question and warning box the panel shows.
const char* const kAttention = "Внимание";

// Maps a value of Ini.View.Column2 (0, 1 or 2) to the header caption of the second column; any
// other value gives an empty caption.
QString column2Caption(int column2)
{
    switch (column2) {
    case 0: return u("Оператор связи");
    case 1: return u("Полное имя");
    case 2: return u("E-Mail");
    default: return {};
    }
}

// A pager: a dark case with a light screen.
QIcon pagerIcon()
{
    // Drawn at run time on a transparent 16x16 pixmap; the half-pixel coordinates put the 1-pixel
    // outline on pixel centres, so it stays sharp under antialiasing.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 30, 30), 1));
    p.setBrush(QColor(70, 70, 90));
    p.drawRoundedRect(QRectF(1.5, 3.5, 13, 9), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 220, 150));
    p.drawRect(QRectF(3.5, 5.5, 9, 4));
    return QIcon(pm);
}

// A mobile phone with a screen and keys.
QIcon smsIcon()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 20, 60), 1));
    p.setBrush(QColor(60, 90, 170));
    p.drawRoundedRect(QRectF(4.5, 0.5, 7, 15), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 230, 255));
    p.drawRect(QRectF(6, 2.5, 4, 4));
    p.setBrush(Qt::white);
    // Three rows of two keys: six small white rectangles below the screen.
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 2; ++col) p.drawRect(QRectF(6 + col * 2.5, 8 + row * 2.2, 1.5, 1.4));
    }
    return QIcon(pm);
}

// Every speed button is auto-raised and fixed at 23x22 pixels; the text and hint are UTF-8, the
// object name Latin-1.
QToolButton* speedButton(QWidget* parent, const char* name, const char* text, const char* hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(u(text));
    b->setToolTip(u(hint));
    b->setAutoRaise(true);
    b->setFixedSize(23, 22);
    return b;
}

// Appends an action to the menu and names it, so it can be found by object name.
QAction* menuItem(QMenu* menu, const char* name, const char* caption)
{
    QAction* a = menu->addAction(u(caption));
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

}  // namespace

// Stores the second column's text and the icon that data() returns, and takes the check box state
// from the contact's Checked flag.
void TBookRow::Show(QString Column2, QIcon Image)
{
    column2_ = std::move(Column2);
    image_ = std::move(Image);
    setCheckState(0, contact_.Checked ? Qt::Checked : Qt::Unchecked);
    // The list repaints a changed row only over the columns the row holds
    // data of its own in (columnCount()), and both texts come from data(): a
    // row that changes while the list shows it gets an entry of the second
    // column, so the change repaints both. (A row is painted whole when the
    // list takes it, so the rows of a load need none.)
    if (treeWidget() && columnCount() < 2) setData(1, Qt::UserRole, QVariant());
    // Tells the list this row's data changed, so it repaints it.
    emitDataChanged();
}

// Column 0 shows the row's Name converted from the code page and column 1 the stored caption; the
// icon goes to column 0 only when one is set. Other roles, the check state among them, come from
// the base item.
QVariant TBookRow::data(int Column, int Role) const
{
    if (Role == Qt::DisplayRole || Role == Qt::EditRole) {
        if (Column == 0) return fromAnsi(Name);
        if (Column == 1) return column2_;
    }
    if (Role == Qt::DecorationRole && Column == 0 && !image_.isNull()) return image_;
    return QTreeWidgetItem::data(Column, Role);
}

// A click only ever goes between Checked and Unchecked, so a partially checked state can be set by
// the program but never reached by the user; from it a click gives Checked.
void TProgramGrayCheckBox::nextCheckState()
{
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

// All widgets are children of Parent at fixed geometry, and this object is a child of Parent as
// well. list_ keeps a second handle on the list, which the destructor tests before touching it.
TAddrBook::TAddrBook(QWidget* Parent, const TOpList& OpList, std::string BookFileName)
    : QObject(Parent), parent_(Parent), opList_(OpList), bookFile_(std::move(BookFileName))
{
    // A row's ImageIndex picks from this list: 0 the pager icon, 1 the phone icon.
    TypesImage = {pagerIcon(), smsIcon()};

    cbAddrBook = new QComboBox(Parent);
    cbAddrBook->setObjectName("cbAddrBook");
    cbAddrBook->setEditable(false);
    cbAddrBook->setToolTip(u("Группа"));
    cbAddrBook->setGeometry(8, 16, 200, 21);

    pmBook = new QMenu(Parent);
    pmBook->setObjectName("pmBook");
    mAddrAdd = menuItem(pmBook, "mAddrAdd", "Добавить группу...");
    mAddrDel = menuItem(pmBook, "mAddrDel", "Удалить группу");
    mAddrEdit = menuItem(pmBook, "mAddrEdit", "Переименовать группу...");

    tbAddrBook = new QToolButton(Parent);
    tbAddrBook->setObjectName("tbAddrBook");
    tbAddrBook->setMenu(pmBook);
    tbAddrBook->setPopupMode(QToolButton::InstantPopup);
    tbAddrBook->setAutoRaise(true);
    tbAddrBook->setGeometry(214, 16, 23, 22);

    lvAddr = new QTreeWidget(Parent);
    lvAddr->setObjectName("lvAddr");
    // The second column's caption starts as the operator caption; SetViewAddr sets it to the
    // configured mode.
    lvAddr->setColumnCount(2);
    lvAddr->setHeaderLabels({u("Имя"), column2Caption(0)});
    lvAddr->setRootIsDecorated(false);
    lvAddr->setItemsExpandable(false);
    lvAddr->setSelectionMode(QAbstractItemView::SingleSelection);
    lvAddr->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvAddr->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Sorting stays off because the code finds a contact by the row's position: row i must stay
    // entry i of group_.
    lvAddr->setSortingEnabled(false);
    lvAddr->setContextMenuPolicy(Qt::CustomContextMenu);
    lvAddr->setGeometry(8, 44, 200, 150);
    list_ = lvAddr;

    sbAdd = speedButton(Parent, "sbAdd", "+", "Добавить запись");
    sbDel = speedButton(Parent, "sbDel", "−", "Удалить запись");
    sbEdit = speedButton(Parent, "sbEdit", "…", "Редактировать запись");
    sbUp = speedButton(Parent, "sbUp", "▲", "Переместить вверх");
    sbDn = speedButton(Parent, "sbDn", "▼", "Переместить вниз");
    sbMail = speedButton(Parent, "sbMail", "@", "Отправить Email абоненту");
    // The buttons are stacked 24 pixels apart from y = 44 in the order of this list, so the mail
    // button sits above Up and Down.
    int top = 44;
    for (QToolButton* b : {sbAdd, sbDel, sbEdit, sbMail, sbUp, sbDn}) {
        b->move(212, top);
        top += 24;
    }

    pmBookItem = new QMenu(Parent);
    pmBookItem->setObjectName("pmBookItem");
    mBookAdd = menuItem(pmBookItem, "mBookAdd", "Добавить...");
    mBookAdd->setShortcut(QKeySequence(Qt::Key_Insert));
    mBookDel = menuItem(pmBookItem, "mBookDel", "Удалить");
    mBookDel->setShortcut(QKeySequence(Qt::Key_Delete));
    mBookEdit = menuItem(pmBookItem, "mBookEdit", "Редактировать");
    pmBookItem->addSeparator();
    mSelectAll = menuItem(pmBookItem, "mSelectAll", "Отметить все");
    mSelectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    mSelectNone = menuItem(pmBookItem, "mSelectNone", "Снять отметки");
    // The shortcuts work while the list has the focus, the menu closed.
    for (QAction* a : {mBookAdd, mBookDel, mSelectAll}) {
        a->setShortcutContext(Qt::WidgetShortcut);
        lvAddr->addAction(a);
    }

    // Default confirmation: a Yes/No box with Yes preselected, true only on Yes.
    Ask = [this](const QString& text) {
        return QMessageBox::question(parent_->window(), u(kAttention), text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::Yes) == QMessageBox::Yes;
    };
    Warn = [this](const QString& text) { QMessageBox::warning(parent_->window(), u(kAttention), text); };

    // Connects a signal to a member that takes no arguments and runs it through app::guard; a
    // member's bool result is dropped.
    auto bind = [this](auto* sender, auto signal, auto fn) {
        connect(sender, signal, this, [this, fn] { app::guard([this, fn] { (this->*fn)(); }); });
    };
    bind(cbAddrBook, &QComboBox::activated, &TAddrBook::cbAddrBookChange);
    bind(sbAdd, &QToolButton::clicked, &TAddrBook::openAddContact);
    bind(mBookAdd, &QAction::triggered, &TAddrBook::openAddContact);
    bind(sbEdit, &QToolButton::clicked, &TAddrBook::openEditContact);
    bind(mBookEdit, &QAction::triggered, &TAddrBook::openEditContact);
    bind(sbDel, &QToolButton::clicked, &TAddrBook::sbDelClick);
    bind(mBookDel, &QAction::triggered, &TAddrBook::sbDelClick);
    bind(sbUp, &QToolButton::clicked, &TAddrBook::sbUpClick);
    bind(sbDn, &QToolButton::clicked, &TAddrBook::sbDnClick);
    bind(sbMail, &QToolButton::clicked, &TAddrBook::sbMailClick);
    bind(mSelectAll, &QAction::triggered, &TAddrBook::mSelectAllClick);
    bind(mSelectNone, &QAction::triggered, &TAddrBook::mSelectNoneClick);
    bind(mAddrAdd, &QAction::triggered, &TAddrBook::openAddGroup);
    bind(mAddrDel, &QAction::triggered, &TAddrBook::mAddrDelClick);
    bind(mAddrEdit, &QAction::triggered, &TAddrBook::openRenameGroup);
    bind(lvAddr, &QTreeWidget::itemSelectionChanged, &TAddrBook::syncSelection);
    // The user's check marks go to the group before anybody else hears of
    // the change.
    connect(lvAddr, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item) { app::guard([this, item] { rowChanged(item); }); });
    connect(lvAddr, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { app::guard([this, item] { lvAddrDblClick(item); }); });
    // The request's point is in viewport coordinates, so it is mapped to global ones before the
    // menu pops up there.
    connect(lvAddr, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        app::guard([this, at] { pmBookItem->popup(lvAddr->viewport()->mapToGlobal(at)); });
    });

    // No row is selected yet, so Up and Down start disabled.
    ED(false);
}

TAddrBook::~TAddrBook()
{
    // The rows name the group's contacts: they go first.
    if (list_) {
        // Blocks the list's signals so clearing it calls none of this object's handlers.
        const QSignalBlocker quiet(list_.data());
        list_->clear();
    }
}

// ---- groups and rows -------------------------------------------------------

void TAddrBook::LoadGroups()
{
    // Reads the group sections, then derives a storable name for each; groups_ and sections_ have
    // the same length and are indexed together from here on.
    const TIniFile book(bookFile_);
    sections_ = ReadBookGroups(book);
    groups_ = StorableNames(sections_, UnnamedGroup());
    QStringList renamed;
    for (size_t i = 0; i < groups_.size(); ++i) {
        // A group whose storable name differs from its section name is listed in a notice, once
        // per load.
        if (groups_[i] != sections_[i]) renamed << u("«%1»").arg(fromAnsi(groups_[i]));
    }
    if (!renamed.isEmpty()) {
        notice(u("Названия некоторых групп адресной книги нельзя сохранить (пустое название или "
                 "непечатаемые знаки в нём). Эти группы названы так: %1.")
                   .arg(renamed.join(u(", "))));
    }
    cbAddrBook->clear();
    for (const AnsiString& g : groups_) cbAddrBook->addItem(fromAnsi(g));
    const int last = static_cast<int>(groups_.size()) - 1;
    // Clamps the remembered index to the last group: with 3 groups a BookIndex of 5 gives 2, with
    // no groups last is -1. setCurrentIndex does not emit activated, so no rows are loaded here.
    const int index = Ini.Main.BookIndex > last ? last : Ini.Main.BookIndex;
    cbAddrBook->setCurrentIndex(index < 0 ? -1 : index);
}

void TAddrBook::SetViewAddr()
{
    // A negative Column2 hides the header; values above 2 keep the old caption.
    lvAddr->setHeaderHidden(Ini.View.Column2 < 0);
    if (Ini.View.Column2 >= 0 && Ini.View.Column2 <= 2) {
        lvAddr->headerItem()->setText(1, column2Caption(Ini.View.Column2));
    }
    // Resetting BookIndex makes cbAddrBookChange reload the rows with the new second column
    // instead of returning early; the save it starts finds no shown group and writes nothing.
    Ini.Main.BookIndex = -1;
    cbAddrBookChange();
}

void TAddrBook::ShowImages(bool On)
{
    imagesShown_ = On;
    // Re-shows every row, which recomputes its second column as well as its icon.
    for (int i = 0; i < Count(); ++i) showRow(Row(i));
}

int TAddrBook::ShownGroup() const
{
    // BookIndex counts as shown only while it is a valid index into groups_; otherwise -1.
    const int index = Ini.Main.BookIndex;
    return index >= 0 && index < static_cast<int>(groups_.size()) ? index : -1;
}

void TAddrBook::cbAddrBookChange()
{
    const int index = cbAddrBook->currentIndex();
    // The same group again does nothing, so no save and no reload.
    if (index == Ini.Main.BookIndex) return;
    try {
        SaveBook();
    } catch (...) {
        // The rows are still the old group's: show its name again.
        cbAddrBook->setCurrentIndex(ShownGroup());
        throw;
    }
    // BookIndex moves only after the old group was saved, so a failed save leaves the old group
    // shown.
    Ini.Main.BookIndex = index;
    ClearAddr();
    if (index >= 0 && index < static_cast<int>(groups_.size())) {
        const TIniFile book(bookFile_);
        std::vector<AnsiString> renamed;
        std::vector<int> opIndexes;
        // Load also yields, per entry, the operator index of its address and the names it had to
        // change.
        group_.Load(book, sections_[static_cast<size_t>(index)], opList_, &renamed, &opIndexes);
        // The rows are made whole before the list takes them, in one
        // insertion; the rows of one operator share its caption.
        std::vector<QString> captions(Ini.View.Column2 == 0 ? static_cast<size_t>(opList_.Count()) : 0);
        QList<QTreeWidgetItem*> rows;
        rows.reserve(group_.Count());
        for (int i = 0; i < group_.Count(); ++i) {
            const int op = opIndexes[static_cast<size_t>(i)];
            TBookRow* row = newRow(i);
            if (op >= 0 && static_cast<size_t>(op) < captions.size()) {
                QString& caption = captions[static_cast<size_t>(op)];
                // A null string means not looked up yet, as opposed to an empty description.
                if (caption.isNull()) caption = fromAnsi(column2Of(row->Item, op));
                row->Show(caption, rowImage(row->ImageIndex));
            } else {
                showRow(row, op);
            }
            rows.append(row);
        }
        lvAddr->addTopLevelItems(rows);
        if (!renamed.empty()) {
            QStringList names;
            for (const AnsiString& n : renamed) names << u("«%1»").arg(fromAnsi(n));
            notice(u("Имена некоторых записей группы «%1» содержали непечатаемые знаки, и сохранить их "
                     "нельзя. Эти записи названы так: %2.")
                       .arg(fromAnsi(groups_[static_cast<size_t>(index)]), names.join(u(", "))));
        }
    }
    // Clears panels 1 to 3 with empty text after the switch.
    if (ShowPanel) {
        for (int panel = 1; panel <= 3; ++panel) ShowPanel(panel, {});
    }
}

void TAddrBook::SaveBook()
{
    // Nothing is written while no group is shown.
    const int index = ShownGroup();
    if (index < 0) return;
    const auto i = static_cast<size_t>(index);
    TIniFile book(bookFile_);
    const AnsiString& section = sections_[i];
    if (section != groups_[i]) {
        // A section whose name could not be stored takes the group's name in
        // its place. Later sections of that name were hidden behind it: they
        // go, as a renamed group's do, so none of them comes back as a group.
        book.RenameSection(section, groups_[i]);
        // When the two names differ only in letter case, the erase loop is skipped, since it would
        // then find the renamed section itself.
        if (!codepage::sameText(section, groups_[i])) {
            while (book.SectionExists(section)) book.EraseSection(section);
        }
    }
    // The entries are always written under the storable name; afterwards the section name and the
    // group name are the same.
    group_.Save(book, groups_[i]);
    book.UpdateFile();
    sections_[i] = groups_[i];
}

void TAddrBook::ClearAddr()
{
    // The deselection is reported while the row still exists, and before group_ loses its entries.
    forgetSelection();
    {
        // Blocks the list's signals so clearing it fires neither itemSelectionChanged nor
        // itemChanged into this object.
        const QSignalBlocker quiet(lvAddr);
        lvAddr->clear();
    }
    group_.Clear();
    ED(false);
}

AnsiString TAddrBook::SetColumn2(const TBookItem& Item) const
{
    // Looks up the address's operator only in operator mode, where the caption needs it.
    return column2Of(Item, Ini.View.Column2 == 0 ? GetOpIndex(opList_, Item.Addr) : -1);
}

AnsiString TAddrBook::column2Of(const TBookItem& Item, int OpIndex) const
{
    switch (Ini.View.Column2) {
    // Without an operator (index -1) the operator column stays empty.
    case 0: return OpIndex >= 0 ? opList_.Objects(OpIndex).Description : AnsiString();
    case 1: return Item.FullName;
    case 2: return Item.EMail;
    default: return {};
    }
}

int TAddrBook::Count() const { return lvAddr->topLevelItemCount(); }

// The cast holds because every top-level item is made by newRow.
TBookRow* TAddrBook::Row(int Index) const { return static_cast<TBookRow*>(lvAddr->topLevelItem(Index)); }

void TAddrBook::SetChecked(int Index, bool Checked)
{
    // The group is updated first; the row's new state then raises itemChanged, and rowChanged
    // writes the same value again.
    group_.SetChecked(Index, Checked);
    Row(Index)->setCheckState(0, Checked ? Qt::Checked : Qt::Unchecked);
}

void TAddrBook::SetAllChecked(bool Checked)
{
    for (int i = 0; i < Count(); ++i) SetChecked(i, Checked);
}

void TAddrBook::rowChanged(QTreeWidgetItem* Row)
{
    const int index = lvAddr->indexOfTopLevelItem(Row);
    // Any change of a row copies its check box into the group; rows outside the group's range are
    // ignored.
    if (index >= 0 && index < group_.Count()) group_.SetChecked(index, Row->checkState(0) == Qt::Checked);
}

TBookRow* TAddrBook::newRow(int Index)
{
    auto* row = new TBookRow(group_.At(Index));
    // Rows can be selected and checked but not edited, and never have children.
    row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren);
    return row;
}

TBookRow* TAddrBook::appendRow(int Index)
{
    TBookRow* row = newRow(Index);
    // The row is filled in before the list takes it, so it is painted whole when inserted.
    showRow(row);
    lvAddr->addTopLevelItem(row);
    return row;
}

void TAddrBook::showRow(TBookRow* Row, std::optional<int> OpIndex)
{
    // With an operator index given, the caption uses it instead of looking the address up again.
    Row->Show(fromAnsi(OpIndex ? column2Of(Row->Item, *OpIndex) : SetColumn2(Row->Item)), rowImage(Row->ImageIndex));
}

QIcon TAddrBook::rowImage(int ImageIndex) const
{
    // No icon while images are off or when the row's ImageIndex is outside TypesImage.
    const bool image = imagesShown_ && ImageIndex >= 0 && ImageIndex < TypesImage.size();
    return image ? TypesImage[ImageIndex] : QIcon();
}

// ---- selection ---------------------------------------------------------------

void TAddrBook::syncSelection()
{
    // The list allows one selection at most, so the first selected item is the only one.
    const QList<QTreeWidgetItem*> items = lvAddr->selectedItems();
    auto* now = items.isEmpty() ? nullptr : static_cast<TBookRow*>(items.first());
    if (now == selected_) return;
    TBookRow* old = selected_;
    selected_ = now;
    // The old row is reported as deselected before the new one is reported as selected.
    if (old) lvAddrSelectItem(old, false);
    if (now) lvAddrSelectItem(now, true);
}

// Reports the selected row as deselected before it goes away.
void TAddrBook::forgetSelection()
{
    // selected_ is cleared before the report, so ED inside it finds no selection and disables Up
    // and Down.
    TBookRow* old = std::exchange(selected_, nullptr);
    if (old) lvAddrSelectItem(old, false);
}

void TAddrBook::lvAddrSelectItem(TBookRow* Item, bool Selected)
{
    // ED enables Up and Down by the selected row's position.
    ED(Selected);
    if (ShowPanel) {
        AnsiString op;
        AnsiString fullName;
        AnsiString email;
        if (Selected) {
            const int index = GetOpIndex(opList_, Item->Item.Addr);
            if (index >= 0) {
                // The first panel shows the operator's description joined to the pager number; for
                // an address with no operator it stays empty.
                op = opList_.Objects(index).Description + codepage::fromUtf8(" аб ") +
                     GetPagerNum(opList_, Item->Item.Addr, index);
            }
            fullName = Item->Item.FullName;
            email = Item->Item.EMail;
        }
        // A deselection sends empty texts to panels 0 to 2.
        ShowPanel(0, op);
        ShowPanel(1, fullName);
        ShowPanel(2, email);
    }
    if (OnSelectItem) OnSelectItem(Item, Selected);
}

void TAddrBook::ED(bool Enabled)
{
    // Up needs a row above, Down a row below: with 3 rows and index 2 selected, Up is on and Down
    // off. Enabled false turns both off.
    const int index = selected_ ? lvAddr->indexOfTopLevelItem(selected_) : -1;
    sbUp->setEnabled(Enabled && index >= 1);
    sbDn->setEnabled(Enabled && index >= 0 && index < Count() - 1);
}

void TAddrBook::selectRow(TBookRow* Row)
{
    lvAddr->scrollToItem(Row);
    lvAddr->setCurrentItem(Row);
    Row->setSelected(true);
    lvAddr->setFocus();
    // Called explicitly so selected_ and the panels follow even if the list's signal has already
    // done so; a second call returns early.
    syncSelection();
}

// ---- contacts ----------------------------------------------------------------

QString TAddrBook::ContactNameRefusal(const AnsiString& Name, bool Editing) const
{
    // When editing, the selected entry's own index is passed so its current name does not count as
    // taken.
    const int self = Editing && selected_ ? lvAddr->indexOfTopLevelItem(selected_) : -1;
    switch (group_.CheckName(Name, self)) {
    case TNameCheck::Ok: return {};
    case TNameCheck::Unstorable:
        return u("Имя «%1» нельзя сохранить в адресной книге: оно не должно быть пустым, начинаться или "
                 "кончаться пробелом, начинаться с «[» или «;» и содержать знак «=».")
            .arg(fromAnsi(Name));
    case TNameCheck::Taken:
        return u("В этой группе уже есть запись «%1» (большие и малые буквы в именах не различаются). "
                 "Дайте записи другое имя.")
            .arg(fromAnsi(Name));
    }
    // Reached only for a value outside the enumeration.
    return {};
}

bool TAddrBook::acceptContactName(const AnsiString& Name, bool Editing)
{
    const QString refusal = ContactNameRefusal(Name, Editing);
    if (!refusal.isEmpty()) warn(refusal);
    return refusal.isEmpty();
}

bool TAddrBook::sbAddClick(const TBookItDialogResult& Result)
{
    // A contact can only go into an open group.
    if (ShownGroup() < 0) {
        warn(u("Нет открытой группы: записи хранятся в группах. Сначала добавьте группу."));
        return false;
    }
    if (!acceptContactName(Result.Name, false)) return false;
    // Add returns -1 when no operator matches the dialog's choice; otherwise the new entry's
    // index, whose row goes to the end of the list.
    const int index = group_.Add(opList_, Result);
    if (index < 0) {
        warn(u("Не найден оператор для выбранных типа, города и оператора. Запись не добавлена."));
        return false;
    }
    selectRow(appendRow(index));
    return true;
}

std::optional<TBookItDialogInit> TAddrBook::EditInit() const
{
    if (!selected_) return std::nullopt;
    return BookItDialogInit(opList_, selected_->Name, selected_->Item);
}

bool TAddrBook::sbEditClick(const TBookItDialogResult& Result)
{
    TBookRow* row = selected_;
    if (!row) return false;
    if (!acceptContactName(Result.Name, true)) return false;
    // The row and the panels are refreshed in every case; NoOperator only adds the warning.
    const TAddrUpdate update = group_.Edit(lvAddr->indexOfTopLevelItem(row), opList_, Result);
    showRow(row);
    lvAddrSelectItem(row, true);
    if (update == TAddrUpdate::NoOperator) {
        warn(u("Не найден оператор для выбранных типа, города и оператора. "
               "Адрес абонента оставлен прежним, остальные данные записи изменены."));
    }
    return true;
}

bool TAddrBook::sbDelClick()
{
    TBookRow* row = selected_;
    if (!row) return false;
    // Without an Ask callback ask returns false, so nothing is deleted.
    if (!ask(u("Вы действительно хотите удалить этого человека из списка?"))) return false;
    // The deselection is reported before the row is deleted.
    forgetSelection();
    const int index = lvAddr->indexOfTopLevelItem(row);
    {
        // Deleting the row removes it from the list; the signals are blocked so no handler sees
        // the row go, and the selection is cleared.
        const QSignalBlocker quiet(lvAddr);
        delete row;
        lvAddr->clearSelection();
    }
    // The entry is removed after its row, keeping row i and entry i in step.
    group_.Remove(index);
    syncSelection();
    return true;
}

bool TAddrBook::moveSelected(int Delta)
{
    TBookRow* from = selected_;
    if (!from) return false;
    const int index = lvAddr->indexOfTopLevelItem(from);
    // Move refuses a step past either end. The rows stay in place and both are re-shown with their
    // entries' new contents, then the row at the new index is selected.
    if (!group_.Move(index, Delta)) return false;
    TBookRow* to = Row(index + Delta);
    showRow(from);
    showRow(to);
    selectRow(to);
    return true;
}

bool TAddrBook::sbUpClick() { return moveSelected(-1); }
bool TAddrBook::sbDnClick() { return moveSelected(1); }

void TAddrBook::mSelectAllClick() { SetAllChecked(true); }

void TAddrBook::mSelectNoneClick() { SetAllChecked(false); }

void TAddrBook::lvAddrDblClick(QTreeWidgetItem* Item)
{
    const int index = Item ? lvAddr->indexOfTopLevelItem(Item) : -1;
    if (index < 0) return;
    // A double click toggles the check mark; a click off any row does nothing.
    SetChecked(index, !group_.At(index).Checked);
}

void TAddrBook::sbMailClick()
{
    if (!selected_ || selected_->Item.EMail.empty()) return;
    // The address is the path of a mailto link whatever it holds, so it can
    // only ever reach the mail program.
    QUrl url;
    url.setScheme("mailto");
    url.setPath(fromAnsi(selected_->Item.EMail));
    // Warns when no program takes the link.
    if (!shell::open(url)) warn(u("Не удалось открыть почтовую программу."));
}

// ---- groups ------------------------------------------------------------------

QString TAddrBook::GroupNameRefusal(const AnsiString& Name, bool Renaming) const
{
    // When renaming, the current group's index is passed so its own name does not count as taken.
    const int self = Renaming ? cbAddrBook->currentIndex() : -1;
    switch (CheckGroupName(Name, groups_, self)) {
    case TNameCheck::Ok: return {};
    case TNameCheck::Unstorable:
        return u("Название группы «%1» нельзя сохранить: оно не должно быть пустым, начинаться или "
                 "кончаться пробелом и содержать знак «]».")
            .arg(fromAnsi(Name));
    case TNameCheck::Taken:
        return u("Группа «%1» уже есть (большие и малые буквы в названиях не различаются). "
                 "Выберите другое название.")
            .arg(fromAnsi(Name));
    }
    return {};
}

bool TAddrBook::acceptGroupName(const AnsiString& Name, bool Renaming)
{
    const QString refusal = GroupNameRefusal(Name, Renaming);
    if (!refusal.isEmpty()) warn(refusal);
    return refusal.isEmpty();
}

bool TAddrBook::mAddrAddClick(const AnsiString& Name)
{
    if (!acceptGroupName(Name, false)) return false;
    // The name goes into both vectors and the combo, and becomes current.
    groups_.push_back(Name);
    sections_.push_back(Name);
    cbAddrBook->addItem(fromAnsi(Name));
    cbAddrBook->setCurrentIndex(cbAddrBook->count() - 1);
    try {
        // Saves the old group and loads the new, empty one; on failure all three additions are
        // undone and the error goes on.
        cbAddrBookChange();
    } catch (...) {
        groups_.pop_back();
        sections_.pop_back();
        cbAddrBook->removeItem(cbAddrBook->count() - 1);
        cbAddrBook->setCurrentIndex(ShownGroup());
        throw;
    }
    TIniFile book(bookFile_);
    // Writes the empty-group key into the new section, after the switch.
    book.WriteString(Name, EmptyGroupKey, {});
    book.UpdateFile();
    return true;
}

bool TAddrBook::mAddrDelClick()
{
    const int index = cbAddrBook->currentIndex();
    if (groups_.empty() || index < 0) return false;
    if (!ask(u("Вы действительно хотите удалить эту группу?"))) return false;
    TIniFile book(bookFile_);
    // Sections that differ in letter case only are one group: none may come back.
    const AnsiString section = sections_[static_cast<size_t>(index)];
    while (book.SectionExists(section)) book.EraseSection(section);
    book.UpdateFile();

    groups_.erase(groups_.begin() + index);
    sections_.erase(sections_.begin() + index);
    cbAddrBook->removeItem(index);
    const int count = static_cast<int>(groups_.size());
    // The next group takes the deleted one's place, else the one before it: deleting index 2 of 3
    // selects 1, deleting the only group gives -1.
    cbAddrBook->setCurrentIndex(index < count ? index : count - 1);
    // The rows of the deleted group are dropped, not saved.
    ClearAddr();
    // With BookIndex -1 the reload cannot return early, and its save finds no shown group.
    Ini.Main.BookIndex = -1;
    cbAddrBookChange();
    return true;
}

bool TAddrBook::mAddrEditClick(const AnsiString& Name)
{
    const int index = cbAddrBook->currentIndex();
    if (groups_.empty() || index < 0) return false;
    if (!acceptGroupName(Name, true)) return false;
    const AnsiString old = sections_[static_cast<size_t>(index)];
    TIniFile book(bookFile_);
    // The group is written under its new name at once, so nothing of it
    // depends on a later save point.
    const std::vector<TBookEntry> entries = ShownGroup() == index ? group_.Entries() : LoadBookGroup(book, old);
    while (book.SectionExists(old)) book.EraseSection(old);
    WriteBookGroup(book, Name, entries);
    book.UpdateFile();

    // Group name and section name are both the new name, so the next save renames nothing.
    groups_[static_cast<size_t>(index)] = Name;
    sections_[static_cast<size_t>(index)] = Name;
    cbAddrBook->setItemText(index, fromAnsi(Name));
    return true;
}

// Opens the group menu under the button.
void TAddrBook::tbAddrBookClick() { tbAddrBook->showMenu(); }

// ---- dialogs -----------------------------------------------------------------

void TAddrBook::openAddContact()
{
    // Nothing happens while no dialog callback is set.
    if (!ShowBookItDialog) return;
    if (ShownGroup() < 0) {
        warn(u("Нет открытой группы: записи хранятся в группах. Сначала добавьте группу."));
        return;
    }
    // nullptr asks for an empty dialog; the contact is added only when the dialog returns a
    // result.
    if (const auto result = ShowBookItDialog(nullptr)) sbAddClick(*result);
}

void TAddrBook::openEditContact()
{
    if (!ShowBookItDialog) return;
    const auto init = EditInit();
    if (!init) return;
    if (const auto result = ShowBookItDialog(&*init)) sbEditClick(*result);
}

void TAddrBook::openAddGroup()
{
    if (!ShowGroupItDialog) return;
    if (const auto name = ShowGroupItDialog(nullptr)) mAddrAddClick(*name);
}

void TAddrBook::openRenameGroup()
{
    const int index = cbAddrBook->currentIndex();
    if (!ShowGroupItDialog || groups_.empty() || index < 0) return;
    const AnsiString current = groups_[static_cast<size_t>(index)];
    // The dialog opens with the group's current name.
    if (const auto name = ShowGroupItDialog(&current)) mAddrEditClick(*name);
}

void TAddrBook::warn(const QString& Text)
{
    // Without a Warn callback the text is dropped.
    if (Warn) Warn(Text);
}

void TAddrBook::notice(const QString& Text)
{
    // Falls back to a warning box when no Notice callback is set.
    if (Notice)
        Notice(Text);
    else
        warn(Text);
}

// Without an Ask callback every question counts as No.
bool TAddrBook::ask(const QString& Text) { return Ask && Ask(Text); }

// ---- greeting and signature boxes --------------------------------------------

TAutoTexts::TAutoTexts(QWidget* Parent, const TAddrBook& Book) : QObject(Parent), book_(Book)
{
    cbAutoHeader = new TProgramGrayCheckBox(u("Добавить обращение:"), Parent);
    cbAutoHeader->setObjectName("cbAutoHeader");
    eHeader = new QLineEdit(Parent);
    eHeader->setObjectName("eHeader");
    // Both texts are limited to 255 characters, and their hints list the macros.
    eHeader->setMaxLength(255);
    eHeader->setToolTip(MacroHint());
    cbAutoSignat = new TProgramGrayCheckBox(u("Добавить автоподпись:"), Parent);
    cbAutoSignat->setObjectName("cbAutoSignat");
    eSignature = new QLineEdit(Parent);
    eSignature->setObjectName("eSignature");
    eSignature->setMaxLength(255);
    eSignature->setToolTip(MacroHint());

    // stateChanged also fires when the program sets the boxes, which is why autoClick checks
    // ParamsLoading.
    connect(cbAutoHeader, &QCheckBox::stateChanged, this, [this] { app::guard([this] { cbAutoHeaderClick(); }); });
    connect(cbAutoSignat, &QCheckBox::stateChanged, this, [this] { app::guard([this] { cbAutoSignatClick(); }); });
}

QString TAutoTexts::MacroHint() { return u(MacroHintText); }

void TAutoTexts::cbAutoHeaderClick() { autoClick(cbAutoHeader, eHeader, Ini.Main.Header, Ini.Main.IsHeader); }

void TAutoTexts::cbAutoSignatClick()
{
    autoClick(cbAutoSignat, eSignature, Ini.Main.Signature, Ini.Main.IsSignature);
}

void TAutoTexts::autoClick(QCheckBox* Box, QLineEdit* Edit, const AnsiString& Text, bool& Setting)
{
    // While parameters load, the edit and the setting are left alone; only followBox runs.
    if (!(ParamsLoading && ParamsLoading())) {
        widgets::setTextFromStart(Edit, codepage::toUnicode(Text));
        // Only a full check mark turns the setting on; a partial one counts as off.
        Setting = Box->checkState() == Qt::Checked;
        // Refreshes the selected contact's parameters, when a contact is selected and a callback
        // is set.
        if (book_.Selected() && ViewUserParam) ViewUserParam(book_.Selected());
    }
    // Runs both during loading and after it, so the edit follows the box either way.
    dialogs::followBox(Box, Edit);
}
