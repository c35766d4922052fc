/*
 * Opens a file with the desktop's handler and, for a PDF only, falls back to a window of its own.
 * That window runs pdftoppm into a temporary directory and, when the process finishes, lists each
 * rendered page image in a scroll area. The window deletes itself on close, and its destructor
 * stops a still-running renderer before the temporary directory and its pages are removed.
 */
#include "documentviewer.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>

bool DocumentViewer::open(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())))
        return true;
    if (info.suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
        return false;
    // The window has no parent: WA_DeleteOnClose frees it once shown and closed, and a failed
    // start() deletes it here.
    auto* viewer = new DocumentViewer(info.absoluteFilePath());
    if (!viewer->start()) {
        delete viewer;
        return false;
    }
    viewer->show();
    return true;
}

DocumentViewer::DocumentViewer(const QString& path, QWidget* parent)
    : QWidget(parent, Qt::Window), path(path), process(new QProcess(this)),
      pages(new QTemporaryDir), status(new QLabel(tr("Загрузка документа…")))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QFileInfo(path).fileName());
    resize(860, 900);

    auto* content = new QWidget;
    pageLayout = new QVBoxLayout(content);
    pageLayout->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    pageLayout->addWidget(status);
    auto* scroll = new QScrollArea;
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setBackgroundRole(QPalette::Dark);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &DocumentViewer::rendered);
}

DocumentViewer::~DocumentViewer()
{
    // The renderer is stopped before pages is deleted so it does not keep writing into a directory
    // being removed; the wait lasts at most 200 ms.
    process->kill();
    process->waitForFinished(200);
    delete pages;
}

bool DocumentViewer::start()
{
    const QString renderer = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    // pdftoppm must be on PATH and the temporary directory must exist; otherwise open() reports
    // failure.
    if (renderer.isEmpty() || !pages->isValid())
        return false;
    // A process that fails to start still lets start() return true, so the failure reaches the
    // user only through this status text.
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError) {
        status->setText(tr("Не удалось показать документ ") + path);
    });
    // Renders every page as PNG at 96 dpi, with file names starting from the prefix "page" inside
    // the temporary directory.
    process->start(renderer, {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("96"),
                              path, pages->filePath(QStringLiteral("page"))});
    return true;
}

void DocumentViewer::rendered()
{
    const QStringList files =
        QDir(pages->path()).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name);
    // A crash, a non-zero exit or no page files leaves the status label showing the failure.
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0 ||
        files.isEmpty()) {
        status->setText(tr("Не удалось показать документ ") + path);
        return;
    }
    status->hide();
    for (const QString& file : files) {
        auto* page = new QLabel;
        page->setPixmap(QPixmap(pages->filePath(file)));
        page->setFrameShape(QFrame::Box);
        pageLayout->addWidget(page);
    }
}
