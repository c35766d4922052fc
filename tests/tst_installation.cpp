// Where the program works: an installed program started outside a directory with its data files
// works in the user's own directory, with the shared data files linked in; Qt's own texts are
// Russian.
#include "app/installation.h"
#include "app/startup.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QStyleFactory>
#include <QtTest>

class TestInstallation : public QObject
{
    Q_OBJECT

    // A throwaway PREFIX with bin/ and share/tavrix-monitor/ holding the data files.
    struct Prefix
    {
        // The whole prefix lives under this QTemporaryDir and is removed with it when the Prefix
        // is destroyed.
        QTemporaryDir root;
        QString bin() const { return root.filePath("usr/bin"); }
        QString shared() const { return root.filePath("usr/share/tavrix-monitor"); }
        // Lays out bin/ and share/tavrix-monitor/ and copies every file of TAVRIX_DATA_DIR into
        // the shared directory.
        Prefix()
        {
            QDir().mkpath(bin());
            QDir().mkpath(shared());
            const QDir data(QStringLiteral(TAVRIX_DATA_DIR));
            for (const QString& name : data.entryList(QDir::Files))
                QFile::copy(data.filePath(name), QDir(shared()).filePath(name));
        }
    };

private slots:
    void sharedDataDirFound_data()
    {
        QTest::addColumn<QString>("programDir"); // relative to the prefix's root
        QTest::addColumn<bool>("installed");
        // The prefix's bin counts as installed with or without a trailing slash. Another directory
        // of the same prefix, or a build directory, does not.
        QTest::newRow("PREFIX/bin") << "usr/bin" << true;
        QTest::newRow("PREFIX/bin/") << "usr/bin/" << true;
        QTest::newRow("another folder of the prefix") << "usr/lib" << false;
        QTest::newRow("a build's working directory") << "build/run" << false;
    }
    void sharedDataDirFound()
    {
        QFETCH(QString, programDir);
        QFETCH(bool, installed);
        Prefix prefix;
        QDir().mkpath(prefix.root.filePath("usr/lib"));
        QDir().mkpath(prefix.root.filePath("build/run"));
        // sharedDataDir returns the shared data directory for an installed program and an empty
        // string otherwise.
        QCOMPARE(Installation::sharedDataDir(prefix.root.filePath(programDir)),
                 installed ? prefix.shared() : QString());
    }

    void sharedDataDirWithoutDataFiles()
    {
        Prefix prefix;
        // Every data file is removed, so the directory exists but is empty.
        for (const QString& name : QDir(prefix.shared()).entryList(QDir::Files))
            QVERIFY(QFile::remove(QDir(prefix.shared()).filePath(name)));
        // Even from PREFIX/bin, a shared directory holding no data files is not reported.
        QCOMPARE(Installation::sharedDataDir(prefix.bin()), QString());
    }

    // First start: the directory is made, every data file linked; later starts keep the
    // user's files and renew links that lead nowhere.
    void userDirFirstAndLaterStarts()
    {
        Prefix prefix;
        QTemporaryDir home;
        const QString user = home.filePath(".local/share/tavrix-monitor");
        // Makes the current directory some other place, so entering the user directory can be seen
        // to change it.
        testsupport::WorkDir elsewhere(false);
        QString error;
        QVERIFY2(Installation::enterUserDir(prefix.shared(), user, &error), qPrintable(error));
        // Compared with the canonical path, since the current directory is reported with links
        // resolved.
        QCOMPARE(QDir::currentPath(), QFileInfo(user).canonicalFilePath());
        const QStringList shared = QDir(prefix.shared()).entryList(QDir::Files);
        // Makes sure the loop below checks real data files, not an empty list.
        QVERIFY(shared.contains("Batt_green.png"));
        for (const QString& name : shared) {
            const QFileInfo placed(QDir(user).filePath(name));
            QVERIFY2(placed.isSymLink(), qPrintable(name));
            // Each link leads to the shared file by its full path.
            QCOMPARE(placed.symLinkTarget(), QDir(prefix.shared()).filePath(name));
        }
        QVERIFY(Installation::holdsDataFiles(user));

        // The user's settings and journal stay; a replaced picture stays; a dangling link is
        // renewed.
        QVERIFY(testsupport::writeFile(QDir(user).filePath("settings.xml"), "<settings/>\n"));
        QVERIFY(QFile::remove(QDir(user).filePath("LOGO.jpg")));
        QVERIFY(testsupport::writeFile(QDir(user).filePath("LOGO.jpg"), "own"));
        QVERIFY(QFile::remove(QDir(user).filePath("crash.wav")));
        QVERIFY(
            QFile::link(prefix.root.filePath("gone/crash.wav"), QDir(user).filePath("crash.wav")));
        // Leaves the user directory, so the second call has to enter it again.
        QVERIFY(QDir::setCurrent(home.path()));
        QVERIFY2(Installation::enterUserDir(prefix.shared(), user, &error), qPrintable(error));
        QCOMPARE(testsupport::readFile(QDir(user).filePath("settings.xml")),
                 QByteArray("<settings/>\n"));
        QCOMPARE(testsupport::readFile(QDir(user).filePath("LOGO.jpg")), QByteArray("own"));
        QCOMPARE(QFileInfo(QDir(user).filePath("crash.wav")).symLinkTarget(),
                 QDir(prefix.shared()).filePath("crash.wav"));
        // exists() follows the link, so this checks that the renewed link really resolves to a
        // file.
        QVERIFY(QFileInfo::exists(QDir(user).filePath("crash.wav")));
    }

    void userDirThatCannotBeMade()
    {
        Prefix prefix;
        QTemporaryDir home;
        // A regular file stands where a parent directory would have to be made, so creating the
        // user directory must fail.
        QVERIFY(testsupport::writeFile(home.filePath("file"), "x"));
        testsupport::WorkDir elsewhere(false);
        QString error;
        QVERIFY(!Installation::enterUserDir(prefix.shared(), home.filePath("file/tavrix-monitor"),
                                            &error));
        // The error message names the path that could not be made.
        QVERIFY(error.contains("file/tavrix-monitor"));
        // After a failure the current directory is the same as before the call.
        QCOMPARE(QDir::currentPath(), elsewhere.path());
    }

    // Where an export from the command line finds the store the window writes.
    void workingDirectory_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("dataHere");
        QTest::addColumn<bool>("userDirExpected");
        QTest::newRow("installed, started elsewhere") << true << false << true;
        QTest::newRow("installed, started in a data directory") << true << true << false;
        QTest::newRow("a build, started elsewhere") << false << false << false;
    }
    void workingDirectory()
    {
        QFETCH(bool, installed);
        QFETCH(bool, dataHere);
        QFETCH(bool, userDirExpected);
        Prefix prefix;
        testsupport::WorkDir here(false);
        // A Batt_green.png in the current directory marks it as a data directory, which is then
        // used as it is.
        if (dataHere)
            QVERIFY(testsupport::writeFile(QStringLiteral("Batt_green.png"), "png"));
        const QString programDir = installed ? prefix.bin() : prefix.root.filePath("build/run");
        const QString dir = Installation::workingDirectory(programDir);
        QCOMPARE(dir, userDirExpected ? Installation::userDir() : QDir::currentPath());
        // workingDirectory only computes the answer: it neither changes directory nor creates one.
        QCOMPARE(QDir::currentPath(), here.path()); // nothing entered, nothing made
    }

    void userDirFollowsXdgDataHome()
    {
        QTemporaryDir home;
        const QByteArray old = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
        const QString dir = Installation::userDir();
        // The old value is restored before the comparison, so a failing QCOMPARE cannot leave
        // XDG_DATA_HOME changed for later tests.
        qputenv("XDG_DATA_HOME", old);
        QCOMPARE(dir, home.filePath("tavrix-monitor"));
    }

    // Standard buttons and dialogs speak Russian like the program.
    void qtSpeaksRussian()
    {
        // Qt's standard texts are looked up in their own contexts below, and these only translate
        // once the Qt catalogues are loaded.
        QVERIFY(startup::loadQtTranslations(QCoreApplication::instance()));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Save As"),
                 QStringLiteral("Сохранить как"));
    }

    // The window's texts look the same whether it has the focus or not.
    void coloursKeptWhenInactive()
    {
        QStyle* style = QStyleFactory::create(QStringLiteral("Adwaita"));
        // QStyleFactory::create returns null for a style that is not available.
        if (!style)
            QSKIP("the Adwaita style is not installed");
        QApplication::setStyle(style);
        const QPalette::ColorRole roles[] = {QPalette::WindowText, QPalette::ButtonText,
                                             QPalette::Text};
        // Checks that the style really makes at least one inactive colour differ from the active
        // one. Otherwise the equality checked below would prove nothing.
        bool greyedBefore = false;
        for (QPalette::ColorRole role : roles)
            greyedBefore =
                greyedBefore || QApplication::palette().color(QPalette::Inactive, role) !=
                                    QApplication::palette().color(QPalette::Active, role);
        QVERIFY2(greyedBefore, "the style no longer greys inactive windows: the case is gone");
        startup::keepColoursWhenInactive();
        // The button is made after the call, so it takes the application palette already changed.
        QPushButton button(QStringLiteral("Подтвердить аварии"));
        for (QPalette::ColorRole role : roles)
            QCOMPARE(button.palette().color(QPalette::Inactive, role),
                     button.palette().color(QPalette::Active, role));
        // Disabled stays distinct.
        QVERIFY(button.palette().color(QPalette::Disabled, QPalette::ButtonText) !=
                button.palette().color(QPalette::Active, QPalette::ButtonText));
    }
};

QTEST_MAIN(TestInstallation)
#include "tst_installation.moc"
