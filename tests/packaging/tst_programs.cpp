// Every outside program that the tests, benchmarks, tools and scripts start by name comes
// from a package scripts/install-deps.sh installs (with what those pull in), from Debian's
// base (Essential, required), or from a package the script starting it installs itself. A
// program installed by hand passes every test on the machine where it was installed and
// fails them on a fresh one.
//
// LANE_INSTALL_DEPS names another install script to judge against, to see the check fail.
#include "DebianPackages.h"
#include "ProgramScan.h"
#include "TestPaths.h"

#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Builds the string the table rows expect: each use as program, a "?" when the use is not certain,
// a colon and its line, joined by spaces. For example two uses give "initdb?:1 curl:2", and no
// uses give the empty string that the rows with "" compare against.
QString describe(const QVector<programscan::Use> &uses)
{
    QStringList out;
    for (const auto &u : uses)
        out << u.program + (u.certain ? QString() : QStringLiteral("?")) + QLatin1Char(':') + QString::number(u.line);
    return out.join(QLatin1Char(' '));
}

// A file that cannot be opened reads as the empty string. A missing install script therefore shows
// up as the empty package list that is reported just after it is read.
QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

enum class Kind { None, Cpp, Shell };

// A suffix decides the kind. A file with no suffix counts as a script only when its first line is
// a "#!" line naming sh at line end or bash: "#!/bin/sh\n" and "#!/usr/bin/env bash" give Shell,
// and "#!/usr/bin/env python3" gives None.
Kind kindOf(const QString &path)
{
    static const QStringList cpp = {"cpp", "h", "hpp", "cc"};
    const QFileInfo info(path);
    if (cpp.contains(info.suffix()))
        return Kind::Cpp;
    if (info.suffix() == QLatin1String("sh"))
        return Kind::Shell;
    if (!info.suffix().isEmpty())
        return Kind::None;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Kind::None;
    const QByteArray first = f.readLine();
    // readLine keeps the newline, which is what lets "sh\n" match an interpreter ending in sh.
    return first.startsWith("#!") && (first.contains("sh\n") || first.contains("bash")) ? Kind::Shell : Kind::None;
}

} // namespace

class TestPrograms : public QObject
{
    Q_OBJECT
private slots:
    // Each row pairs a script with the describe() string expected from it. Line numbers count from
    // 1, and only words in command position count: quoted text, comments, here-documents, array
    // items and programs given by path are left out.
    void shellCommands_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("programs");
        QTest::newRow("lists and pipes") << "a x; b | c && d || e & f\ng" << "a:1 b:1 c:1 d:1 e:1 f:1 g:2";
        QTest::newRow("quotes and comments") << "echo \"x | y\" 'z; w' # g h\nh" << "h:2";
        QTest::newRow("substitutions") << "x=\"$(tr -d ' ' <\"$f\")\"; y=`date`\nz=${a:-b}" << "tr:1 date:1";
        QTest::newRow("assignments, prefixes, redirections")
            << "LANG=C nice -n 19 timeout 30 env A=1 ctest -j2 2>&1 >/dev/null\nexec 3>\"$f\"" << "nice:1 timeout:1 env:1 ctest:1";
        QTest::newRow("a variable as prefix") << "$SUDO apt-get install -y foo" << "apt-get:1";
        QTest::newRow("programs by path are ours") << "\"$BIN/lanesim\" prepare x; build/bin/vmeasure live" << "";
        QTest::newRow("case patterns") << "case $x in\n  rod4|lms511) cat f ;;\n  (none) grep a ;;\nesac\nls" << "cat:2 grep:3 ls:5";
        // Names of functions that the script defines are its own and are not listed, so trap,
        // cleanup and go drop out.
        QTest::newRow("functions") << "cleanup() { rm -f x; }\ntrap cleanup EXIT\ncleanup\nfunction go { ls; }\ngo"
                                   << "rm:1 ls:4";
        QTest::newRow("here-document is data") << "cat >f <<'EOF'\nimport -window root\nEOF\nxdotool key a" << "cat:1 xdotool:4";
        QTest::newRow("subshells") << "paste a <(sed -n p f) | (cd x && awk 1)" << "paste:1 sed:1 awk:1";
        QTest::newRow("keywords")
            << "if ! dpkg-query -W x; then apt-get update; fi\nfor p in a b; do grep -q p f; done\nwhile read -r l; do :; done <f"
            << "dpkg-query:1 apt-get:1 grep:2";
        QTest::newRow("continued line") << "cmake -S . \\\n  -B build\nninja" << "cmake:1 ninja:3";
        QTest::newRow("command -v") << "command -v Xvfb >/dev/null" << "Xvfb:1";
        QTest::newRow("arithmetic") << "n=$((n + 1)); for ((i = 0; i < 3; i++)); do seq 3; done" << "seq:1";
        QTest::newRow("arrays are data") << "PACKAGES=(\n  cmake # build\n  xvfb\n)\nplan+=(\"$s\")\nmake" << "make:6";
        // The text handed to sh -c is scanned as a script too, so ip is reported at the line of
        // the sh -c.
        QTest::newRow("sh -c") << "unshare --net sh -c 'ip link set lo up && exec \"$@\"' sh x" << "unshare:1 sh:1 ip:1";
    }

    void shellCommands()
    {
        QFETCH(QString, script);
        QFETCH(QString, programs);
        QCOMPARE(describe(programscan::shellPrograms(script)), programs);
    }

    // Only a direct start() of a one-word string is certain. findExecutable and unknown helpers
    // taking a string first are marked "?", and a number or a string with a space is not a
    // program.
    void cppStarts_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("programs");
        QTest::newRow("QProcess::start") << "p.start(\"import\", {\"-window\"});\nm.start(QStringLiteral(\"Xvfb\"), a);"
                                         << "import:1 Xvfb:2";
        QTest::newRow("findExecutable") << "QStandardPaths::findExecutable(QStringLiteral(\"initdb\"))" << "initdb?:1";
        QTest::newRow("helpers may run something else") << "run(\"pdfinfo\", {file}); tool(\"psql\", a);"
                                                         << "pdfinfo?:1 psql?:1";
        QTest::newRow("our own by path") << "p.start(QStringLiteral(LANE_BIN_DIR \"/viewshot\"), args);" << "";
        QTest::newRow("comments") << "// p.start(\"gone\")\n/* start(\"gone\")\n*/ p.start(\"here\");" << "here:3";
        QTest::newRow("not a program") << "timer.start(10); x.start(\"two words\");" << "";
        QTest::newRow("strings with slashes") << "const char *u = \"http://a\"; auto r = R\"(//)\";\np.start(\"curl\");"
                                              << "curl:2";
    }

    void cppStarts()
    {
        QFETCH(QString, source);
        QFETCH(QString, programs);
        QCOMPARE(describe(programscan::cppPrograms(source)), programs);
    }

    // listedPackages collects the items of every *_PACKAGES=( … ) array, in order and without
    // comments. packagesInstalledBy collects what apt-get install is given after its options.
    void packageLists()
    {
        const QString script = "RUN_PACKAGES=(\n  cmake ninja-build # the build\n)\nTEST_PACKAGES=(xvfb)\n"
                               "foo() { apt-get install -y -qq debootstrap; }";
        QCOMPARE(programscan::listedPackages(script), QStringList({"cmake", "ninja-build", "xvfb"}));
        QCOMPARE(programscan::packagesInstalledBy(script), QStringList({"debootstrap"}));
    }

    // Finds every use in the tree, resolves each program on a fresh machine's PATH, asks which
    // package owns the file, and fails listing every use whose package is not accounted for.
    void everyProgramComesFromAListedPackage()
    {
        const QString source = QStringLiteral(LANE_SOURCE_DIR);
        // Setting LANE_INSTALL_DEPS to another script lets this test be seen failing. Left empty,
        // the repository's own script is used.
        QString installScript = qEnvironmentVariable("LANE_INSTALL_DEPS");
        if (installScript.isEmpty())
            installScript = source + QStringLiteral("/scripts/install-deps.sh");
        const QStringList listed = programscan::listedPackages(readAll(installScript));
        QVERIFY2(!listed.isEmpty(), qPrintable("no PACKAGES=( … ) in " + installScript));

        debian::InstalledPackages packages;
        const QString loadError = packages.load();
        QVERIFY2(loadError.isEmpty(), qPrintable(loadError));
        QStringList notInstalled;
        for (const QString &p : listed)
            if (!packages.isInstalled(p))
                notInstalled << p;
        // Ownership below is looked up on this machine, so a listed package missing here stops the
        // test early with the command that puts it right.
        QVERIFY2(notInstalled.isEmpty(),
                 qPrintable("listed but not installed (run scripts/install-deps.sh): " + notInstalled.join(' ')));
        const QSet<QString> provided = packages.closure(listed);

        // One use of a program, with the file it sits in (relative, for messages) and the packages
        // that file installs itself.
        struct Found
        {
            programscan::Use use;
            QString file;
            QStringList selfInstalled;
        };
        QVector<Found> found;
        int files = 0;
        for (const char *dir : {"tests", "bench", "tools", "scripts", "packaging", ".ci"}) {
            QDirIterator it(source + QLatin1Char('/') + QLatin1String(dir), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QString relative = path.mid(source.size() + 1);
                // tests/data holds sample files, not code that starts programs.
                if (relative.startsWith(QLatin1String("tests/data/")))
                    continue;
                const Kind kind = kindOf(path);
                if (kind == Kind::None)
                    continue;
                ++files;
                const QString text = readAll(path);
                const auto uses = kind == Kind::Cpp ? programscan::cppPrograms(text) : programscan::shellPrograms(text);
                const QStringList self = programscan::packagesInstalledBy(text);
                for (const auto &u : uses)
                    found << Found{u, relative, self};
            }
        }
        // A wrong source directory would find no uses and pass with nothing checked. Requiring
        // more than 10 files turns that into a failure.
        QVERIFY2(files > 10, "the source tree was not found");

        // A fresh machine's PATH: what a login shell there finds, whatever this one adds.
        const QStringList path = {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"};
        // where maps each program name to its executable, or to the empty string when none is
        // found. Each name is then looked up once, however many files use it.
        QHash<QString, QString> where;
        QStringList executables;
        for (const Found &f : found) {
            if (where.contains(f.use.program))
                continue;
            const QString exe = QStandardPaths::findExecutable(f.use.program, path);
            where.insert(f.use.program, exe);
            if (!exe.isEmpty())
                executables << exe << QFileInfo(exe).canonicalFilePath();
        }
        const QHash<QString, QString> owner = debian::owners(executables);

        QStringList missing;
        QSet<QString> checked;
        for (const Found &f : found) {
            const QString &name = f.use.program;
            const QString at = QStringLiteral("%1:%2").arg(f.file).arg(f.use.line);
            const QString exe = where.value(name);
            // A program found nowhere on the PATH can only be judged when the use is certain.
            if (exe.isEmpty()) {
                // A script that installs packages of its own may start what they bring.
                if (f.use.certain && f.selfInstalled.isEmpty())
                    missing << QStringLiteral("%1 (%2): not on this machine").arg(name, at);
                continue;
            }
            // The canonical path's owner comes first, and the path as found is the fallback.
            const QString pkg = owner.value(QFileInfo(exe).canonicalFilePath(), owner.value(exe));
            if (pkg.isEmpty()) {
                missing << QStringLiteral("%1 (%2): %3 belongs to no package").arg(name, at, exe);
                continue;
            }
            // A set, so each name appears once in the summary however many files use it.
            checked.insert(name);
            // A program passes if its package comes with the listed ones, is a base package, or
            // comes with what this file installs itself.
            if (provided.contains(pkg) || packages.isBase(pkg) || packages.closure(f.selfInstalled).contains(pkg))
                continue;
            missing << QStringLiteral("%1 (%2): package %3 is not installed by %4").arg(name, at, pkg, installScript);
        }
        QStringList names = checked.values();
        names.sort();
        qInfo("%d files, %d programs from packages: %s", files, int(names.size()), qPrintable(names.join(' ')));
        QVERIFY2(missing.isEmpty(), qPrintable("\n  " + missing.join("\n  ")));
    }
};

QTEST_GUILESS_MAIN(TestPrograms)
#include "tst_programs.moc"
