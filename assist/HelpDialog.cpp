#include "assist/HelpDialog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString userGuideRoot = QStringLiteral(":/docs/user-guide/");

QString readUtf8File(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    return QString::fromUtf8(f.readAll());
}

struct ChapterRow {
    const char* title;
    const char* file;
};

constexpr ChapterRow kChapters[] = {
    {QT_TRANSLATE_NOOP("HelpDialog", "Overview"), "README.md"},
    {QT_TRANSLATE_NOOP("HelpDialog", "1. Installation and first start"), "01-install.md"},
    {QT_TRANSLATE_NOOP("HelpDialog", "2. Interface and navigation"), "02-interface.md"},
    {QT_TRANSLATE_NOOP("HelpDialog", "3. Import and units"), "03-import-units.md"},
    {QT_TRANSLATE_NOOP("HelpDialog", "4. Scene, groups and CRS"), "04-scene-frames.md"},
    {QT_TRANSLATE_NOOP("HelpDialog", "5. Instruments and measurements"), "05-instruments.md"},
    {QT_TRANSLATE_NOOP("HelpDialog", "6. Metrology"), "06-metrology.md"},
    {QT_TRANSLATE_NOOP("HelpDialog", "7. Reports, export, projects"), "07-reports.md"},
    {QT_TRANSLATE_NOOP("HelpDialog", "8. Automation"), "08-automation.md"},
    {QT_TRANSLATE_NOOP("HelpDialog", "9. Troubleshooting and FAQ"), "09-troubleshooting.md"},
    {QT_TRANSLATE_NOOP("HelpDialog", "10. Local AI assistant"), "10-ai-assistant.md"},
    {QT_TRANSLATE_NOOP("HelpDialog", "11. Examples"), "11-examples.md"},
};

// The matching line of a chapter's source as the result list shows it: marks of headings and
// table rows dropped, at most 90 characters.
QString snippetOf(const QString& line)
{
    QString s = line.simplified();
    while (s.startsWith(QLatin1Char('#')) || s.startsWith(QLatin1Char('|'))) s.remove(0, 1);
    s = s.trimmed();
    if (s.size() > 90) s = s.left(87) + QStringLiteral("...");
    return s;
}

// A list row asks for no width of its own: the list lays every row out as wide as itself, and
// the text of a longer row is cut there with an ellipsis instead of widening the list.
class ListWideRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QSize(0, QStyledItemDelegate::sizeHint(option, index).height());
    }
};

}  // namespace

HelpDialog::HelpDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Help"));
    resize(1100, 720);
    for (const ChapterRow& row : kChapters)
        chapters.push_back({tr(row.title), userGuideRoot + QLatin1String(row.file)});

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(tr("Vastrel %1 — user guide").arg(QCoreApplication::applicationVersion()), this);
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() + 1.5);
    heading->setFont(font);
    layout->addWidget(heading, 0);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    backButton = new QToolButton(left);
    backButton->setText(QStringLiteral("←"));
    backButton->setToolTip(tr("Back"));
    forwardButton = new QToolButton(left);
    forwardButton->setText(QStringLiteral("→"));
    forwardButton->setToolTip(tr("Forward"));
    searchEdit = new QLineEdit(left);
    searchEdit->setPlaceholderText(tr("Search the guide..."));
    searchEdit->setClearButtonEnabled(true);
    row->addWidget(backButton);
    row->addWidget(forwardButton);
    row->addWidget(searchEdit, 1);
    leftLayout->addLayout(row);
    chapterList = new QListWidget(left);
    chapterList->setSelectionMode(QAbstractItemView::SingleSelection);
    chapterList->setTextElideMode(Qt::ElideRight);
    // A long search snippet is cut with an ellipsis (its whole text is the row's tool tip)
    // instead of scrolling the list sideways.
    chapterList->setItemDelegate(new ListWideRowDelegate(chapterList));
    chapterList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chapterList->setUniformItemSizes(false);
    leftLayout->addWidget(chapterList, 1);
    browser = new QTextBrowser(splitter);
    browser->setFrameShape(QFrame::NoFrame);
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    splitter->addWidget(left);
    splitter->addWidget(browser);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({300, 800});
    layout->addWidget(splitter, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    layout->addWidget(buttons, 0);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(chapterList, &QListWidget::currentRowChanged, this, [this](int r) { onChapterRowChanged(r); });
    connect(searchEdit, &QLineEdit::textChanged, this, [this](const QString& t) { search(t); });
    connect(browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& u) { onAnchorClicked(u); });
    connect(backButton, &QToolButton::clicked, this, [this] { goBack(); });
    connect(forwardButton, &QToolButton::clicked, this, [this] { goForward(); });

    populating = true;
    fillFullList();
    populating = false;
    if (!chapters.isEmpty()) showChapter(0, true);
    updateNavigation();
    searchEdit->setFocus();
}

HelpDialog::~HelpDialog() = default;

void HelpDialog::fillFullList()
{
    chapterList->clear();
    for (int i = 0; i < chapters.size(); ++i) {
        auto* item = new QListWidgetItem(chapters[i].first, chapterList);
        item->setData(Qt::UserRole, i);
    }
}

void HelpDialog::search(const QString& text)
{
    searchText = text.trimmed();
    populating = true;
    chapterList->clear();
    if (searchText.isEmpty()) {
        fillFullList();
    } else {
        for (int i = 0; i < chapters.size(); ++i) {
            const bool titleHit = chapters[i].first.contains(searchText, Qt::CaseInsensitive);
            QString snippet;
            for (const QString& line : readUtf8File(chapters[i].second).split(QLatin1Char('\n')))
                if (line.contains(searchText, Qt::CaseInsensitive)) {
                    snippet = snippetOf(line);
                    break;
                }
            if (!titleHit && snippet.isEmpty()) continue;
            auto* item = new QListWidgetItem(
                snippet.isEmpty() ? chapters[i].first : chapters[i].first + QStringLiteral(" — ") + snippet, chapterList);
            item->setData(Qt::UserRole, i);
            item->setToolTip(snippet.isEmpty() ? chapters[i].first : snippet);
        }
        if (chapterList->count() == 0) {
            auto* none = new QListWidgetItem(tr("No matches"), chapterList);
            none->setFlags(Qt::NoItemFlags);
        }
    }
    populating = false;
}

void HelpDialog::showChapter(int index, bool push)
{
    if (index < 0 || index >= chapters.size()) return;
    QString text = readUtf8File(chapters[index].second);
    if (text.isEmpty()) text = tr("User guide is not available.");
    browser->document()->setBaseUrl(QUrl(QStringLiteral("qrc:/docs/user-guide/")));
    browser->document()->setMarkdown(text, QTextDocument::MarkdownDialectGitHub);
    QTextCursor start(browser->document());
    browser->setTextCursor(start);
    if (!searchText.isEmpty()) browser->find(searchText);
    if (push) {
        if (historyIndex >= 0 && historyIndex + 1 < history.size()) history.erase(history.begin() + historyIndex + 1, history.end());
        if (history.isEmpty() || history.last() != index) {
            history.push_back(index);
            historyIndex = int(history.size()) - 1;
        }
    }
    for (int r = 0; r < chapterList->count(); ++r) {
        const QVariant data = chapterList->item(r)->data(Qt::UserRole);
        if (data.isValid() && data.toInt() == index) {
            populating = true;
            chapterList->setCurrentRow(r);
            populating = false;
            break;
        }
    }
    updateNavigation();
}

void HelpDialog::openChapterFile(const QString& fileName)
{
    for (int i = 0; i < chapters.size(); ++i)
        if (chapters[i].second.endsWith(QLatin1Char('/') + fileName, Qt::CaseInsensitive)) {
            showChapter(i, true);
            return;
        }
}

void HelpDialog::onAnchorClicked(const QUrl& url)
{
    const QString path = url.path(QUrl::FullyDecoded);
    if (url.hasFragment() && path.isEmpty()) {
        browser->scrollToAnchor(url.fragment(QUrl::FullyDecoded));
        return;
    }
    if (path.endsWith(QLatin1String(".md"), Qt::CaseInsensitive)) {
        openChapterFile(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
        return;
    }
    if (!url.scheme().isEmpty()) QDesktopServices::openUrl(url);
}

void HelpDialog::goBack()
{
    if (historyIndex <= 0) return;
    --historyIndex;
    showChapter(history[historyIndex], false);
    updateNavigation();
}

void HelpDialog::goForward()
{
    if (historyIndex < 0 || historyIndex + 1 >= history.size()) return;
    ++historyIndex;
    showChapter(history[historyIndex], false);
    updateNavigation();
}

void HelpDialog::updateNavigation()
{
    backButton->setEnabled(historyIndex > 0);
    forwardButton->setEnabled(historyIndex >= 0 && historyIndex + 1 < history.size());
}

void HelpDialog::onChapterRowChanged(int row)
{
    if (populating || row < 0 || row >= chapterList->count()) return;
    const QVariant data = chapterList->item(row)->data(Qt::UserRole);
    if (data.isValid()) showChapter(data.toInt(), true);
}
