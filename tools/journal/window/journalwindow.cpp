/*
 * Shows test results read from class folders or from a lab's source, with filters, statistics,
 * exports, a printed report and, where the source offers it, a list of running tests. Reload asks
 * source_ to fill a fresh RowStore; ShowRead swaps it in, RebuildChoices refills the filters,
 * ApplyFilter selects the rows, and ShowChosenTest works out the figures that the item export and
 * the report reuse. The running tests take their own way, from RefreshRunning to ShowRunningList.
 * Both ways end in ShowMarks, which turns the stale flags, reasons and read times into tab titles,
 * notes and the status bar. When the source changes, ShowRunning(nullptr) has to come before
 * source_ is replaced, because runningSource_ is a plain pointer obtained from it.
 */
#include "journalwindow.h"

#include "classreport.h"
#include "figures.h"
#include "filter.h"
#include "foldersource.h"
#include "gradechart.h"
#include "itemsmodel.h"
#include "resultsmodel.h"
#include "runningmodel.h"
#include "tables.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <utility>

#ifndef VELUMAR_CLASSROOM_DIR
#define VELUMAR_CLASSROOM_DIR ""
#endif

namespace velumar::journal {

namespace {

// Written by OpenFolders and read by StartFolders; under another key the folders remembered so far
// would not be found.
const QString kFoldersKey = QStringLiteral("folders");
// Qt's file dialog splits the choices at ";;". The exports pass on only the path that comes back,
// not the entry chosen here.
const QString kExportFilter =
    QStringLiteral("Книга Excel (*.xlsx);;Текст CSV для Excel и LibreOffice (*.csv)");

// QSettings can be neither copied nor moved; returning the temporary directly works because C++17
// builds it in the caller's place. Storing it in a local first would not compile.
QSettings Settings()
{
    return QSettings(QStringLiteral("velumar"), QStringLiteral("velumar-journal"));
}

// The view comes back without a parent, so the caller has to put it in a layout or splitter that
// will own it. The model stays the window's. setModel also makes the view's selection model, so
// connections to that can only follow this call.
QTableView* MakeTable(QAbstractItemModel* model, const QString& name)
{
    auto* view = new QTableView;
    view->setObjectName(name);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setAlternatingRowColors(true);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    // One fixed height for all rows, taken from the font: a font 15 pixels high gives rows of 21.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->horizontalHeader()->setHighlightSections(false);
    return view;
}

// Names such as "kab5-pc01" in wrapped text are never broken at their
// hyphen: a word joiner after it holds them whole.
QString Unbroken(QString text)
{
    // The text is taken by value, so the caller's string keeps its plain hyphens and still
    // compares equal to names held elsewhere.
    return text.replace(u'-', QStringLiteral("-\u2060"));
}

}  // namespace

// Builds the widgets first, connects the filters next and reads last. The order matters:
// ApplyFilter dereferences store_, which is null until the end of this constructor, so no filter
// signal may reach it while the widgets get their first values.
JournalWindow::JournalWindow(QWidget* parent)
    : QMainWindow(parent),
      results_(new ResultsModel(this)),
      items_(new ItemsModel(this)),
      chart_(new GradeChart),
      summary_(new QLabel),
      testChoice_(new QComboBox),
      classChoice_(new QComboBox),
      surname_(new QLineEdit),
      byDate_(new QCheckBox(tr("Даты с"))),
      from_(new QDateEdit),
      to_(new QDateEdit),
      reloadSoon_(new QTimer(this)),
      resultsPage_(new QWidget),
      resultsNote_(new QLabel),
      tabs_(new QTabWidget),
      runningPage_(new QWidget),
      running_(new RunningModel(this)),
      releaseButton_(new QPushButton(tr("&Освободить тест…"))),
      release_(new QAction(tr("&Освободить тест…"), this)),
      runningNote_(new QLabel),
      runningEvery_(new QTimer(this)),
      runningSoon_(new QTimer(this))
{
    setWindowIcon(QIcon::fromTheme(QStringLiteral("velumar-journal"),
                                   QIcon::fromTheme(QStringLiteral("velumar"))));

    auto* tools = addToolBar(tr("Действия"));
    tools->setObjectName(QStringLiteral("actions"));
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tools->addAction(tr("Открыть папку класса…"), this, [this] { ChooseFolder(false); });
    tools->addAction(tr("Добавить папку…"), this, [this] { ChooseFolder(true); });
    tools->addAction(tr("Обновить"), this, &JournalWindow::Reload);
    tools->addSeparator();
    tools->addAction(tr("Выгрузить результаты…"), this, &JournalWindow::ExportResults);
    tools->addAction(tr("Выгрузить разбор вопросов…"), this, &JournalWindow::ExportItems);
    tools->addAction(tr("Выгрузить сводку…"), this, &JournalWindow::ExportSummary);
    tools->addSeparator();
    tools->addAction(tr("Печать отчёта…"), this, &JournalWindow::PrintReport);
    tools->addAction(tr("Отчёт в PDF…"), this, &JournalWindow::SaveReportPdf);

    testChoice_->setObjectName(QStringLiteral("testFilter"));
    testChoice_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    classChoice_->setObjectName(QStringLiteral("classFilter"));
    classChoice_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    surname_->setObjectName(QStringLiteral("surnameFilter"));
    surname_->setPlaceholderText(tr("часть фамилии"));
    surname_->setClearButtonEnabled(true);
    byDate_->setObjectName(QStringLiteral("dateFilter"));
    from_->setObjectName(QStringLiteral("fromDate"));
    to_->setObjectName(QStringLiteral("toDate"));
    // The dates start disabled to match the unticked box; its toggled handler below switches both
    // together.
    for (QDateEdit* d : {from_, to_}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        d->setDate(QDate::currentDate());
        d->setEnabled(false);
    }
    from_->setDate(QDate::currentDate().addMonths(-1));

    auto* filters = new QWidget;
    auto* row = new QHBoxLayout(filters);
    row->setContentsMargins(6, 4, 6, 4);
    row->addWidget(new QLabel(tr("Тест:")));
    row->addWidget(testChoice_);
    row->addSpacing(8);
    row->addWidget(new QLabel(tr("Класс:")));
    row->addWidget(classChoice_);
    row->addSpacing(8);
    row->addWidget(new QLabel(tr("Фамилия:")));
    row->addWidget(surname_);
    row->addSpacing(8);
    row->addWidget(byDate_);
    row->addWidget(from_);
    row->addWidget(new QLabel(tr("по")));
    row->addWidget(to_);
    row->addStretch();

    resultsView_ = MakeTable(results_, QStringLiteral("results"));
    resultsView_->setSortingEnabled(true);
    // Sorting is already on here, so the view hears the indicator change and sorts the model by
    // it.
    resultsView_->horizontalHeader()->setSortIndicator(kWhen, Qt::DescendingOrder);
    itemsView_ = MakeTable(items_, QStringLiteral("items"));
    itemsView_->horizontalHeader()->setStretchLastSection(true);
    // Widths from the headers and the usual lengths; measuring every row of a
    // school's years would take longer than loading them.
    auto widths = [](QTableView* view, const std::vector<Column>& columns, int first) {
        // Indexes in `columns` count from the full list, while the view's columns start at
        // `first`, hence c - first. The wider of title and content wins: a 60-pixel title gives
        // 84, a width of 10 with an 8-pixel zero gives 80, so the column gets 84.
        const QFontMetrics fm = view->horizontalHeader()->fontMetrics();
        for (int c = first; c < int(columns.size()); ++c)
            view->setColumnWidth(c - first,
                                 std::max(fm.horizontalAdvance(columns[c].title) + 24,
                                          int(columns[c].width * fm.horizontalAdvance(u'0'))));
    };
    widths(resultsView_, ResultColumns(), 0);
    widths(itemsView_, ItemColumns(), kItemPosition);
    // Only a starting width; FitQuestionText replaces it once a test is chosen or the viewport is
    // resized.
    itemsView_->setColumnWidth(kItemText - kItemPosition, 24 * fontMetrics().averageCharWidth());
    // The viewport is watched rather than the view, since its width is what FitQuestionText shares
    // out, and it also changes when a scroll bar comes or goes.
    itemsView_->viewport()->installEventFilter(this);
    // Left to right what the teacher reads first: the question, how many got
    // it right, how well it tells the strong from the weak, what to do; the
    // counts after them.
    QHeaderView* itemsHeader = itemsView_->horizontalHeader();
    // These are logical columns. Only their places on screen move, so code that addresses a column
    // as kItem… minus kItemPosition stays right.
    const int firstColumns[] = {kItemPosition, kItemText, kItemFacility, kItemDiscrimination,
                                kItemNotes};
    // After step i the first i + 1 places hold the first i + 1 entries. The visual index is asked
    // anew at each step because every move shifts the sections it passes.
    for (int i = 0; i < int(std::size(firstColumns)); ++i)
        itemsHeader->moveSection(itemsHeader->visualIndex(firstColumns[i] - kItemPosition), i);
    // From here on the widths are set outright by ShowChosenTest and FitQuestionText; a stretched
    // last section would take room behind their backs.
    itemsHeader->setStretchLastSection(false);

    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setWordWrap(true);
    summary_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* figures = new QWidget;
    auto* column = new QVBoxLayout(figures);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(chart_, 1);
    // On a small screen the sentences scroll rather than run over the chart.
    auto* sentences = new QScrollArea;
    sentences->setObjectName(QStringLiteral("summaryArea"));
    sentences->setWidget(summary_);
    // Makes the label as wide as the area, so its text wraps to the visible width; with the
    // horizontal bar off, a wider label would be cut.
    sentences->setWidgetResizable(true);
    sentences->setFrameShape(QFrame::NoFrame);
    sentences->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(sentences, 1);

    auto* lower = new QSplitter(Qt::Horizontal);
    lower->addWidget(figures);
    lower->addWidget(itemsView_);
    lower->setStretchFactor(0, 1);
    lower->setStretchFactor(1, 3);
    // The starting split. The stretch factors above only share out the width gained or lost when
    // the window is resized.
    lower->setSizes({380, 900});
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(resultsView_);
    split->addWidget(lower);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);

    // Over a lab out of reach: what the table shows and since when.
    resultsNote_->setObjectName(QStringLiteral("resultsNote"));
    resultsNote_->setWordWrap(true);
    resultsNote_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    resultsNote_->setContentsMargins(6, 2, 6, 4);
    resultsNote_->hide();
    auto* layout = new QVBoxLayout(resultsPage_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(filters);
    layout->addWidget(resultsNote_);
    layout->addWidget(split, 1);

    // The lab's running tests, where the teacher frees the test of a pupil
    // whose PC died. Folders show no such tab, and one tab shows no tab bar.
    runningView_ = MakeTable(running_, QStringLiteral("running"));
    // ReleaseChosen and ShowRunningList both take the first selected row as the choice, which
    // holds only while no more than one can be selected.
    runningView_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Every cell whole: a table wider than the window scrolls.
    runningView_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    runningView_->horizontalHeader()->setStretchLastSection(false);
    // The view then offers its own actions as the context menu, so adding release_ is all the menu
    // needs.
    runningView_->setContextMenuPolicy(Qt::ActionsContextMenu);
    runningView_->addAction(release_);
    release_->setObjectName(QStringLiteral("releaseTest"));
    release_->setEnabled(false);
    releaseButton_->setObjectName(QStringLiteral("releaseButton"));
    releaseButton_->setEnabled(false);
    connect(releaseButton_, &QPushButton::clicked, this, &JournalWindow::ReleaseChosen);
    connect(release_, &QAction::triggered, this, &JournalWindow::ReleaseChosen);
    // The button and the menu action follow the selection together. ReleaseChosen checks the
    // selection again itself and does not rely on their state.
    connect(runningView_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const bool chosen = runningView_->selectionModel()->hasSelection();
        release_->setEnabled(chosen);
        releaseButton_->setEnabled(chosen);
    });
    auto* hint =
        new QLabel(tr("Если компьютер ученика сломался или выключился, выберите его тест и нажмите "
                      "«Освободить тест…»: ученик продолжит его на другом компьютере."));
    hint->setWordWrap(true);
    runningNote_->setObjectName(QStringLiteral("runningNote"));
    runningNote_->setWordWrap(true);
    runningNote_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    runningNote_->hide();
    auto* actions = new QHBoxLayout;
    actions->addWidget(releaseButton_, 0, Qt::AlignTop);
    actions->addWidget(hint, 1);
    auto* runningLayout = new QVBoxLayout(runningPage_);
    runningLayout->setContentsMargins(6, 6, 6, 6);
    runningLayout->addLayout(actions);
    runningLayout->addWidget(runningNote_);
    runningLayout->addWidget(runningView_, 1);

    tabs_->setObjectName(QStringLiteral("pages"));
    tabs_->setDocumentMode(true);
    tabs_->setTabBarAutoHide(true);
    tabs_->addTab(resultsPage_, tr("Результаты"));
    setCentralWidget(tabs_);
    // 1200 by 800, or what the screen has room for at its scale.
    QSize size(1200, 800);
    // With 1366 by 728 free, 95 percent is 1298 by 692, and the window becomes 1200 by 692: each
    // side is limited on its own.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() * 0.95);
    resize(size);

    // Connected only now, after the dates above were set, since each of these signals runs
    // ApplyFilter at once.
    connect(testChoice_, &QComboBox::currentIndexChanged, this, &JournalWindow::ApplyFilter);
    connect(classChoice_, &QComboBox::currentIndexChanged, this, &JournalWindow::ApplyFilter);
    connect(surname_, &QLineEdit::textChanged, this, &JournalWindow::ApplyFilter);
    connect(byDate_, &QCheckBox::toggled, this, [this](bool on) {
        from_->setEnabled(on);
        to_->setEnabled(on);
        ApplyFilter();
    });
    connect(from_, &QDateEdit::dateChanged, this, &JournalWindow::ApplyFilter);
    connect(to_, &QDateEdit::dateChanged, this, &JournalWindow::ApplyFilter);

    // Pupils finish one after another: gather a burst of writes into one reload.
    reloadSoon_->setSingleShot(true);
    // Each change starts the timer anew, so the wait counts from the last one: writes at 0, 100
    // and 200 ms give one reload at 500 ms. OpenFolders and OpenSource set the interval again for
    // their kind of source.
    reloadSoon_->setInterval(300);
    connect(reloadSoon_, &QTimer::timeout, this, &JournalWindow::Reload);
    // Tests begin, move and end with a notification; a PC falls silent with
    // none, and the time left runs: the list is read again on a timer too.
    runningSoon_->setSingleShot(true);
    runningSoon_->setInterval(100);
    connect(runningSoon_, &QTimer::timeout, this, &JournalWindow::RefreshRunning);
    // Only set up here; ShowRunning starts it for a source with running tests and stops it when
    // there is none.
    runningEvery_->setInterval(3000);
    connect(runningEvery_, &QTimer::timeout, this, &JournalWindow::RefreshRunning);

    // An empty store gives ApplyFilter something to select from until the first read is shown.
    // Reload then finds no source and makes a folder source over an empty list.
    store_ = std::make_unique<RowStore>();
    Reload();
}

// Once added, the page stays a child of the tab widget's stack even after removeTab, and goes with
// it. The parent check keeps it from being deleted here in that case; only a page that was never
// added is still ours. The tabs are still alive at this point, as child widgets go after this body
// has run.
JournalWindow::~JournalWindow()
{
    // A window over folders never showed it: it has no parent to go with.
    if (tabs_->indexOf(runningPage_) < 0 && !runningPage_->parent())
        delete runningPage_;
}

// The first source that yields something wins: the folders given, then those remembered, then the
// packaged one. Only the packaged folder is checked for existence; remembered ones are returned as
// saved. Nothing is opened here.
QStringList JournalWindow::StartFolders(const QStringList& given)
{
    if (!given.isEmpty())
        return given;
    const QStringList remembered = Settings().value(kFoldersKey).toStringList();
    if (!remembered.isEmpty())
        return remembered;
    const QString packaged = QStringLiteral(VELUMAR_CLASSROOM_DIR);
    if (!packaged.isEmpty() && QDir(packaged).exists())
        return {packaged};
    return {};
}

// Leaves the present source and reads these folders instead. ShowRunning(nullptr) drops the
// pointer into source_ before the reset frees it, and the empty source_ makes Reload build a new
// FolderSource over the new list. With reading_ left set, Reload would only note the wish and not
// start.
void JournalWindow::OpenFolders(const QStringList& folders)
{
    ShowRunning(nullptr);
    source_.reset();
    ForgetLab();
    reading_ = readAgain_ = false;
    reloadSoon_->setInterval(300);
    folders_.clear();
    // Folders are compared by absolute path, so with /home/t as the working directory "7A" and
    // "/home/t/7A" are kept as one, at the place of the first.
    for (const QString& f : folders)
        if (!folders_.contains(QDir(f).absolutePath()))
            folders_ << QDir(f).absolutePath();
    // Saved even when the list is empty. OpenSource does not write here, so the folders opened
    // last stay remembered through the use of a lab.
    Settings().setValue(kFoldersKey, folders_);
    Reload();
}

// Takes over a source that must not be null. The old running list is let go before the move
// destroys its owner, and ForgetLab clears the old read times before the first read. The callbacks
// are set before Reload, so a change that comes during that read starts another.
void JournalWindow::OpenSource(std::unique_ptr<RecordSource> source)
{
    ShowRunning(nullptr);
    folders_.clear();
    source_ = std::move(source);
    ForgetLab();
    reading_ = readAgain_ = false;
    // A notification is a record written whole: no waiting for a file's last bytes.
    reloadSoon_->setInterval(50);
    source_->OnChange([this] { reloadSoon_->start(); });
    source_->OnLost([this](const QString& why) { LabLost(why); });
    Reload();
    // A source may return null here; ShowRunning then leaves the tab away.
    ShowRunning(source_->Running());
}

// Switches the running list to another source, or puts it away for null. The flags are reset in
// both cases, so a read or release begun with the previous source does not hold up the new one.
void JournalWindow::ShowRunning(RunningTests* running)
{
    runningSource_ = running;
    runningSoon_->stop();
    readingRunning_ = readRunningAgain_ = releasing_ = false;
    runningStale_ = false;
    runningWhy_.clear();
    runningReadAt_ = {};
    if (!running) {
        // The timer stops before the rows go. The page itself outlives removeTab and can be added
        // again for the next source.
        runningEvery_->stop();
        running_->SetRows({}, {});
        lastRelease_.clear();
        runningNote_->hide();
        if (const int at = tabs_->indexOf(runningPage_); at >= 0)
            tabs_->removeTab(at);
        return;
    }
    // Added without a title: UpdateRunningTab writes it when ShowMarks next runs, as the number of
    // tests is not known yet.
    if (tabs_->indexOf(runningPage_) < 0)
        tabs_->addTab(runningPage_, QString());
    running->OnRunningChange([this] { runningSoon_->start(); });
    runningEvery_->start();
    RefreshRunning();
}

// Keeps one read under way at a time. Calls that come meanwhile collapse into a single further
// read: three notifications during one read cause one more, not three.
void JournalWindow::RefreshRunning()
{
    if (!runningSource_)
        return;
    if (readingRunning_) {
        readRunningAgain_ = true;
        return;
    }
    readingRunning_ = true;
    // Taken before asking, so after a slow answer the note dates the list by the question and does
    // not make it look fresher than it may be.
    const QTime asked = QTime::currentTime();
    runningSource_->ReadRunningThen([this, asked](RunningList list) {
        readingRunning_ = false;
        ShowRunningList(std::move(list), asked);
        // The wish is cleared before the call, so it is served once. readingRunning_ must already
        // be false here, or RefreshRunning would only set the wish again.
        if (std::exchange(readRunningAgain_, false))
            RefreshRunning();
    });
}

// Any error text keeps the rows already shown; only an answer without one replaces them and moves
// the read time. `unreached` also marks the results as stale, while another error is just told in
// the note above the list.
void JournalWindow::ShowRunningList(RunningList list, const QTime& asked)
{
    // A lab out of reach leaves the list as last read, said to be so above it.
    runningStale_ = list.unreached;
    runningWhy_ = list.error;
    if (list.unreached) {
        // Nor are the results kept up to date meanwhile.
        resultsStale_ = true;
        resultsWhy_ = list.error;
    }
    if (list.error.isEmpty()) {
        runningReadAt_ = asked;
        // The teacher's choice survives the list read again under it.
        qint64 chosen = 0;
        // Remembered by attempt and not by row, because rows shift: with attempt 57 in row 2, the
        // end of the test in row 0 moves it to row 1, and that row is selected again. Zero stands
        // for no choice.
        if (const QModelIndexList rows = runningView_->selectionModel()->selectedRows();
            !rows.isEmpty())
            chosen = running_->Rows()[size_t(rows.front().row())].attempt;
        running_->SetRows(std::move(list.rows), list.serverNow);
        // A chosen test that is no longer in the list leaves nothing selected, so a release cannot
        // land on the row that took its place.
        if (chosen && !runningView_->selectionModel()->hasSelection()) {
            const auto& rows = running_->Rows();
            for (size_t i = 0; i < rows.size(); ++i)
                if (rows[i].attempt == chosen)
                    runningView_->selectRow(int(i));
        }
        // The lab is back: the results are read again by themselves.
        if (resultsStale_)
            Reload();
    }
    ShowMarks();
}

// Only marks what is shown and keeps the rows. Both lists come from the same source, so both are
// marked. The marks go when a later read succeeds: RefreshRunning clears its own and, seeing
// resultsStale_, has the results read again.
void JournalWindow::LabLost(const QString& why)
{
    resultsStale_ = true;
    resultsWhy_ = why;
    if (runningSource_) {
        runningStale_ = true;
        runningWhy_ = why;
    }
    ShowMarks();
}

// Called on each change of source. Clearing resultsReadAt_ matters most: ShowRead keeps the old
// table when it is valid, so a new source whose first read fails would otherwise show the previous
// source's rows as its own.
void JournalWindow::ForgetLab()
{
    resultsStale_ = false;
    resultsWhy_.clear();
    resultsReadAt_ = resultsFailedAt_ = {};
    resultsNote_->hide();
    tabs_->setTabText(tabs_->indexOf(resultsPage_), tr("Результаты"));
    tabs_->setTabIcon(tabs_->indexOf(resultsPage_), QIcon());
}

// Writes all marks anew from the stored flags, reasons and times, and changes none of those except
// shownStatus_. It can be called after any change of state, but after the rows are set, since the
// running tab's title counts them.
void JournalWindow::ShowMarks()
{
    const auto at = [](const QTime& t) {
        return QLocale().toString(t, QStringLiteral("HH:mm:ss"));
    };
    const QIcon warning = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    // The client's first line says it; the rest repeats it from deeper down.
    const auto first = [](const QString& why) { return why.section(u'\n', 0, 0); };

    // The results page is added in the constructor and not removed, so this index is valid; the
    // running page may be absent and is checked in UpdateRunningTab.
    const int results = tabs_->indexOf(resultsPage_);
    tabs_->setTabText(results,
                      resultsStale_ ? tr("Результаты — нет связи с базой") : tr("Результаты"));
    tabs_->setTabIcon(results, resultsStale_ ? warning : QIcon());
    if (resultsStale_)
        resultsNote_->setText(Unbroken(
            first(resultsWhy_) + u'\n' +
            (resultsReadAt_.isValid()
                 ? tr("Результаты — по состоянию на %1%2; таблица обновится сама, когда "
                      "связь вернётся.")
                       .arg(at(resultsReadAt_),
                            resultsFailedAt_.isValid()
                                ? tr(" (обновить не удалось в %1)").arg(at(resultsFailedAt_))
                                : QString())
                 : tr("Результаты ещё не прочитаны; они появятся сами, когда связь "
                      "вернётся."))));
    resultsNote_->setVisible(resultsStale_);

    // The last release's result stays; a lost lab is said until it is back.
    QStringList note;
    if (!lastRelease_.isEmpty())
        note << lastRelease_;
    if (!runningWhy_.isEmpty())
        note << first(runningWhy_);
    if (runningStale_ && runningReadAt_.isValid())
        note << tr("Список — по состоянию на %1; он обновится сам, когда связь вернётся.")
                    .arg(at(runningReadAt_));
    runningNote_->setText(Unbroken(note.join(u'\n')));
    runningNote_->setVisible(!note.isEmpty());
    UpdateRunningTab();

    QString status = readNotes_;
    // A lost connection takes the place of the last read's findings. They stay in readNotes_ and
    // come back once neither list is stale.
    if (resultsStale_ || runningStale_) {
        QStringList shown;
        if (resultsReadAt_.isValid())
            shown << tr("результаты — по состоянию на %1").arg(at(resultsReadAt_));
        else
            shown << tr("результаты ещё не прочитаны");
        if (runningSource_ && runningReadAt_.isValid())
            shown << tr("идущие тесты — на %1").arg(at(runningReadAt_));
        status = tr("Нет связи с базой лаборатории: %1. Таблицы обновятся сами, когда связь "
                    "вернётся.")
                     .arg(shown.join(QStringLiteral(", ")));
    }
    // Said once: a release's outcome stays in the bar until there is news.
    if (status != shownStatus_) {
        // Compared with the last text set here and not with what the bar shows. The running list
        // brings us here about every 3 seconds, and writing each time would soon wipe a release's
        // message.
        shownStatus_ = status;
        statusBar()->showMessage(status);
    }
}

// Does nothing without the tab. Five tests of which two are silent give "Идут сейчас: 5 (не на
// связи: 2)" and the warning icon; a stale list gets the icon even when no test is silent.
void JournalWindow::UpdateRunningTab()
{
    const int at = tabs_->indexOf(runningPage_);
    if (at < 0)
        return;
    const int silent = running_->Silent();
    QString title = tr("Идут сейчас: %1").arg(running_->rowCount());
    if (silent > 0)
        title += tr(" (не на связи: %1)").arg(silent);
    if (runningStale_)
        title += tr(" — нет связи с базой");
    tabs_->setTabText(at, title);
    tabs_->setTabIcon(at, silent > 0 || runningStale_
                              ? style()->standardIcon(QStyle::SP_MessageBoxWarning)
                              : QIcon());
}

// Asks, sends the release and shows its report when it comes. Timers and reads go on while the
// question is open, so the row is copied beforehand and a reference into Rows() would not do.
void JournalWindow::ReleaseChosen()
{
    const QModelIndexList chosen = runningView_->selectionModel()->selectedRows();
    if (!runningSource_ || chosen.isEmpty())
        return;
    // The row as the teacher saw it: the list may be read again meanwhile.
    const RunningRow row = running_->Rows()[size_t(chosen.front().row())];
    QMessageBox ask(QMessageBox::Question, tr("Освободить тест"), Unbroken(ReleaseQuestion(row)),
                    QMessageBox::NoButton, this);
    // Plain text shows names and titles as they are; otherwise Qt might take a "<" in them for
    // markup.
    ask.setTextFormat(Qt::PlainText);
    ask.setInformativeText(Unbroken(ReleaseConsequences(row)));
    QPushButton* yes = ask.addButton(tr("Освободить"), QMessageBox::AcceptRole);
    QPushButton* no = ask.addButton(tr("Отмена"), QMessageBox::RejectRole);
    // Enter and Escape both cancel, so a test is released only by choosing that button on purpose.
    ask.setDefaultButton(no);
    ask.setEscapeButton(no);
    ask.exec();
    // A yes is dropped while an earlier release still waits for its report, so one runs at a time.
    if (ask.clickedButton() != yes || releasing_)
        return;
    releasing_ = true;
    statusBar()->showMessage(tr("Освобождается тест: %1…").arg(PupilText(row)));
    runningSource_->ReleaseThen(row, [this](ReleaseReport report) {
        releasing_ = false;
        lastRelease_ = QLocale().toString(QTime::currentTime(), QStringLiteral("HH:mm")) +
                       QStringLiteral(" — ") + report.text;
        // The bar has room for the first line only; the full text goes into lastRelease_, which
        // the note above the list shows.
        statusBar()->showMessage(report.text.section(u'\n', 0, 0));
        // Reads the list at once instead of at the next timer tick; the ShowMarks that follows
        // also brings lastRelease_ into the note.
        RefreshRunning();
    });
}

// Adding appends to the open folders, otherwise the choice replaces them. Over a lab folders_ is
// empty, so adding also leaves the lab and opens just this folder. A cancelled dialog returns an
// empty path and changes nothing.
void JournalWindow::ChooseFolder(bool add)
{
    const QString start = folders_.isEmpty() ? QDir::homePath() : folders_.constLast();
    const QString dir = QFileDialog::getExistingDirectory(this, tr("Папка класса"), start);
    if (dir.isEmpty())
        return;
    OpenFolders(add ? folders_ + QStringList{dir} : QStringList{dir});
}

// Starts a read, making the folder source first if there is none; the source is then kept for
// later reloads. As in RefreshRunning, requests during a read are gathered into one more read
// after it.
void JournalWindow::Reload()
{
    if (!source_) {
        source_ = std::make_unique<FolderSource>(folders_);
        // Pupils finish one after another: a burst of writes is one reload.
        source_->OnChange([this] { reloadSoon_->start(); });
    }
    if (reading_) {
        readAgain_ = true;
        return;
    }
    reading_ = true;
    // Filled apart from store_, so the table keeps its rows while the read runs. The callback
    // holds a share of the store and keeps it alive until it is shown or dropped.
    auto fresh = std::make_shared<RowStore>();
    const QTime asked = QTime::currentTime();
    source_->ReadThen(fresh, [this, fresh, asked](std::vector<FolderReport> classes) {
        reading_ = false;
        ShowRead(fresh, std::move(classes), asked);
        if (std::exchange(readAgain_, false))
            Reload();
    });
}

// Decides whether a finished read replaces the table. If a class was unreached and an earlier read
// exists, the old rows stay and are only marked; otherwise the new store is taken, even an empty
// one, so that its error can be told.
void JournalWindow::ShowRead(std::shared_ptr<RowStore> fresh, std::vector<FolderReport> classes,
                             const QTime& asked)
{
    const auto unreached = std::find_if(classes.begin(), classes.end(),
                                        [](const FolderReport& f) { return f.unreached; });
    // One class out of reach is enough to mark the whole read, and the first such class gives the
    // reason.
    resultsStale_ = unreached != classes.end();
    resultsWhy_ = resultsStale_ ? unreached->error : QString();
    // What was read before stands, marked; a lab never read yet says why it is empty.
    if (resultsStale_ && resultsReadAt_.isValid()) {
        resultsFailedAt_ = asked;
        ShowMarks();
        RefreshRunning();
        return;
    }
    if (!resultsStale_) {
        resultsReadAt_ = asked;
        resultsFailedAt_ = {};
    }
    classes_ = std::move(classes);
    // results_ holds a plain pointer to the old store, so it must let go before store_ is
    // replaced. The choices are then built from the new store and classes_, and ApplyFilter comes
    // last because it reads the choices.
    results_->SetRows(nullptr, {});
    items_->Clear();
    store_ = std::move(fresh);
    RebuildChoices();
    ApplyFilter();

    QStringList notes;
    // The third figure is what remains beside the journal: 120 rows with 100 from the journal
    // leave 20.
    notes << tr("Классов: %1, записей журнала: %2, строк Itog.mp3 без записи журнала: %3")
                 .arg(classes_.size())
                 .arg(store_->JournalRows())
                 .arg(store_->Size() - store_->JournalRows());
    for (const FolderReport& f : classes_) {
        if (!f.error.isEmpty())
            notes << f.error;
        if (f.damaged || f.newer)
            notes << tr("%1: пропущено испорченных строк: %2, от более новой версии программы: %3")
                         .arg(f.className)
                         .arg(f.damaged)
                         .arg(f.newer);
    }
    // folders_ is empty over a lab too, so the type of the source tells the cases apart; only a
    // window without any folder asks for one.
    if (folders_.isEmpty() && dynamic_cast<const FolderSource*>(source_.get()))
        notes = QStringList{
            tr("Откройте папку класса — ту, где лежат тесты и куда пишутся результаты.")};
    readNotes_ = notes.join(QStringLiteral(" · "));
    shownStatus_.clear();  // a read's findings are said again, even when the same
    ShowMarks();
    // The desktop adds the program's name, "Журнал результатов", itself.
    setWindowTitle(TitleOf(classes_, QStringLiteral(VELUMAR_CLASSROOM_DIR)));
    RefreshRunning();
}

// Refills both lists and restores the choices by their data, since positions may have changed; a
// choice that is gone falls back to the first entry. Signals are blocked, or clear and addItem
// would filter by half-built lists, so the caller has to run ApplyFilter.
void JournalWindow::RebuildChoices()
{
    const QVariant keepTest = testChoice_->currentData();
    const QString keepClass = classChoice_->currentData().toString();
    QSignalBlocker b1(testChoice_), b2(classChoice_);
    testChoice_->clear();
    testChoice_->addItem(tr("все тесты"));
    const std::vector<TestKey> keys = store_->Tests();
    for (const TestKey& key : keys) {
        // A name found with one fingerprint is shown plain. With two, each entry adds its version
        // and the date of its first record, as the names alone would look the same.
        const auto versions = std::count_if(
            keys.begin(), keys.end(), [&](const TestKey& k) { return k.testName == key.testName; });
        QString label = key.testName;
        if (versions > 1) {
            const QDateTime first = store_->FirstOf(key);
            label = tr("%1 — версия %2, с %3")
                        .arg(key.testName, VersionLabel(key.fingerprint),
                             first.toString(QStringLiteral("dd.MM.yyyy")));
        }
        // The data is the pair that ChosenTest unpacks; the entry for all tests carries none,
        // which is how it is recognised.
        testChoice_->addItem(label, QStringList{key.testName, key.fingerprint});
    }
    const int t = testChoice_->findData(keepTest);
    testChoice_->setCurrentIndex(t < 0 ? 0 : t);

    classChoice_->clear();
    classChoice_->addItem(tr("все классы"));
    // Several folders may have the same class name; it is offered once and its filter covers them
    // all.
    for (const FolderReport& f : classes_)
        if (classChoice_->findData(f.className) < 0)
            classChoice_->addItem(f.className, f.className);
    const int c = classChoice_->findData(keepClass);
    classChoice_->setCurrentIndex(c < 0 ? 0 : c);
}

// Empty for the entry that stands for all tests: its missing data turns into a list of size 0, not
// 2.
std::optional<TestKey> JournalWindow::ChosenTest() const
{
    const QStringList key = testChoice_->currentData().toStringList();
    if (key.size() != 2)
        return std::nullopt;
    return TestKey{key[0], key[1]};
}

// Builds the filter from the widgets as they stand and selects the rows. The dates count only
// while the box is ticked. The table is set before ShowChosenTest, which takes its statistics from
// the table's rows.
void JournalWindow::ApplyFilter()
{
    Filter filter;
    if (const auto key = ChosenTest()) {
        filter.testName = key->testName;
        filter.fingerprint = key->fingerprint;
    }
    filter.className = classChoice_->currentData().toString();
    filter.surname = surname_->text().trimmed();
    if (byDate_->isChecked()) {
        filter.from = from_->date();
        filter.to = to_->date();
    }
    results_->SetRows(store_.get(), store_->Select(filter));
    ShowChosenTest();
}

// Works out the figures for the chosen test from the rows now shown, so class, surname and dates
// narrow them as well. stats_ and questionTexts_ are kept for ExportItems and Report; without a
// chosen test they are emptied, so no earlier test's figures remain.
void JournalWindow::ShowChosenTest()
{
    const auto key = ChosenTest();
    if (!key) {
        stats_ = {};
        questionTexts_.clear();
        items_->Clear();
        chart_->SetCounts({}, tr("Оценки"));
        summary_->setText(
            tr("Выберите тест вверху, чтобы увидеть распределение оценок, "
               "средний процент, надёжность и разбор вопросов."));
        return;
    }
    stats_ = store_->StatsOf(*key, results_->Rows());
    questionTexts_ = source_->QuestionTexts(*key);
    // With too few results only the question table is left empty; the chart and the summary are
    // still filled.
    if (stats_.tooFew)
        items_->Clear();
    else
        items_->SetStats(stats_, questionTexts_);
    // The notes say what to do: as wide as the longest of them, never cut.
    const QFontMetrics fm = itemsView_->fontMetrics();
    // A 90-pixel title asks for 114, and a longest note of 300 pixels asks for 316, so the column
    // gets 316.
    int notes = fm.horizontalAdvance(ItemColumns()[kItemNotes].title) + 24;
    if (!stats_.tooFew)
        for (const ItemStats& it : stats_.items)
            notes = std::max(notes, fm.horizontalAdvance(FlagText(it)) + 16);
    itemsView_->setColumnWidth(kItemNotes - kItemPosition, notes);
    // Has to follow the line above, because it subtracts the width of the notes column.
    FitQuestionText();
    chart_->SetCounts(stats_.grades, tr("Оценки: %1").arg(key->testName));
    summary_->setText(SummaryLines(stats_).join(QChar(u'\n')));
}

void JournalWindow::FitQuestionText()
{
    // The question's text takes what the figures and the notes leave of the
    // visible table, within bounds: the notes come before the full text.
    const int chars = itemsView_->fontMetrics().averageCharWidth();
    int others = 0;
    for (const int column : {kItemPosition, kItemFacility, kItemDiscrimination, kItemNotes})
        others += itemsView_->columnWidth(column - kItemPosition);
    const int room = itemsView_->viewport()->width() - others;
    // With characters 7 pixels wide the bounds are 84 and 336. A viewport of 900 with 700 taken
    // gives 200; with 1000 taken the room is -100 and the column gets 84, so the table scrolls.
    // The count columns placed after the notes are left out of the sum.
    itemsView_->setColumnWidth(kItemText - kItemPosition, std::clamp(room, 12 * chars, 48 * chars));
}

// Only looks on: the event goes to the base class and on to the viewport, which still has to lay
// itself out.
bool JournalWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == itemsView_->viewport() && event->type() == QEvent::Resize)
        FitQuestionText();
    return QMainWindow::eventFilter(watched, event);
}

void JournalWindow::ExportResults()
{
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Выгрузить результаты"),
                                     QDir::home().filePath(tr("Результаты.xlsx")), kExportFilter);
    if (path.isEmpty())
        return;
    // Row by row as the table shows them: a school's years need not fit twice in memory.
    const std::unique_ptr<TableWriter> writer = TableWriter::For(path, true);
    writer->Begin(QStringLiteral("Результаты"), ResultColumns());
    // One buffer serves all rows, handed to ResultRow to fill and then to the writer.
    std::vector<Cell> cells;
    for (const quint32 row : results_->Rows()) {
        ResultRow(store_->At(row), store_->ClassOf(row), cells);
        writer->Row(cells);
    }
    // The outcome is asked once, at the end; the loop itself does not stop for an error.
    const QString error = writer->Finish();
    if (!error.isEmpty())
        QMessageBox::warning(this, windowTitle(), error);
}

// Needs a chosen test, since stats_ is empty without one. Each change of the filters runs
// ShowChosenTest, so the figures written are those on screen, with the question table and the
// test's summary in one export.
void JournalWindow::ExportItems()
{
    if (!ChosenTest()) {
        QMessageBox::information(this, windowTitle(), tr("Сначала выберите тест вверху."));
        return;
    }
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Выгрузить разбор вопросов"),
        QDir::home().filePath(tr("Вопросы %1.xlsx").arg(stats_.key.testName)), kExportFilter);
    if (path.isEmpty())
        return;
    const QString error =
        SaveTables(path, {ItemsTable({{stats_, questionTexts_}}), SummaryTable({stats_})});
    if (!error.isEmpty())
        QMessageBox::warning(this, windowTitle(), error);
}

// Needs no chosen test: the statistics are taken from the rows shown, for each test among them, so
// the filters apply here too.
void JournalWindow::ExportSummary()
{
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Выгрузить сводку по тестам"),
                                     QDir::home().filePath(tr("Сводка.xlsx")), kExportFilter);
    if (path.isEmpty())
        return;
    const QString error = SaveTable(path, SummaryTable(store_->StatsOfEach(results_->Rows())));
    if (!error.isEmpty())
        QMessageBox::warning(this, windowTitle(), error);
}

// Gathers what the window shows now into a report that stands by itself. The figures come from the
// last ShowChosenTest, so without a chosen test the title is the general one and the statistics
// are empty.
ClassReport JournalWindow::Report() const
{
    ClassReport report;
    const auto key = ChosenTest();
    report.title = key ? key->testName : tr("Все тесты");
    QStringList where;
    where << (classChoice_->currentIndex() > 0 ? tr("класс %1").arg(classChoice_->currentText())
                                               : tr("классы: %1").arg([this] {
                                                     // Index 0 is the entry for all classes, so the
                                                     // classes of the last read are named instead, as in
                                                     // "классы: 7А, 7Б".
                                                     QStringList n;
                                                     for (const FolderReport& f : classes_)
                                                         n << f.className;
                                                     return n.join(QStringLiteral(", "));
                                                 }()));
    if (key)
        where << tr("версия теста %1").arg(VersionLabel(key->fingerprint));
    if (byDate_->isChecked())
        where << tr("с %1 по %2")
                     .arg(from_->date().toString(QStringLiteral("dd.MM.yyyy")),
                          to_->date().toString(QStringLiteral("dd.MM.yyyy")));
    where << tr("отчёт от %1")
                 .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    report.subtitle = where.join(QStringLiteral(", "));
    report.stats = stats_;
    report.questionTexts = questionTexts_;
    return report;
}

// A4 is set before the dialog opens, as a starting value the user can change. The dialog writes
// the choices into `printer`, and the report is painted only after they are accepted.
void JournalWindow::PrintReport()
{
    QPrinter printer;
    printer.setPageSize(QPageSize(QPageSize::A4));
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(tr("Печать отчёта"));
    if (dialog.exec() == QDialog::Accepted)
        Report().Paint(printer);
}

void JournalWindow::SaveReportPdf()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Отчёт в PDF"),
                                                      QDir::home().filePath(tr("Отчёт.pdf")),
                                                      tr("Документ PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    // The report is put together only after a path was chosen; SavePdf returns an empty text on
    // success.
    const QString error = Report().SavePdf(path);
    if (!error.isEmpty())
        QMessageBox::warning(this, windowTitle(), error);
}

}  // namespace velumar::journal
