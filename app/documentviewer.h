#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QProcess;
class QTemporaryDir;
class QVBoxLayout;

// Opens a document with the desktop's viewer, and where the desktop has none (a bare operator
// station, a kiosk session), shows a PDF in a window of our own: poppler's pdftoppm renders the
// pages in the background and the window lists them.
class DocumentViewer : public QWidget
{
    Q_OBJECT
public:
    // Desktop viewer first, then our own window. False when neither can show the file.
    static bool open(const QString& path);

    explicit DocumentViewer(const QString& path, QWidget* parent = nullptr);
    ~DocumentViewer() override;

    // Starts rendering; false when the renderer is not installed or does not start.
    bool start();

private:
    void rendered();

    QString path;
    QProcess* process;
    QTemporaryDir* pages;
    QLabel* status;
    QVBoxLayout* pageLayout;
};
