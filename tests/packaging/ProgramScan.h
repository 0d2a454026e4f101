#pragma once
// Finds the outside programs that source files start by name: the words a shell script runs
// as commands, and the string literals a C++ file hands to QProcess or to a helper that
// starts a program. Programs given by a path (ours under build/bin, "$BIN/lanesim") are not
// outside programs and are left out.
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

namespace programscan {

struct Use
{
    QString program;
    int line = 0;
    // True when the name surely names a program (a command word, QProcess::start); false
    // for a string handed to a helper such as run(<name>, …), which may be something else.
    bool certain = true;
};

inline bool isProgramName(const QString &word)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.+-]*$"));
    return name.match(word).hasMatch();
}

namespace detail {

inline const QSet<QString> &shellBuiltins()
{
    static const QSet<QString> words = {
        "alias", "bg", "bind", "break", "builtin", "caller", "cd", "compgen", "complete", "continue", "declare",
        "dirs", "disown", "echo", "enable", "eval", "exit", "export", "false", "fc", "fg", "getopts", "hash",
        "help", "history", "jobs", "kill", "let", "local", "logout", "mapfile", "popd", "printf", "pushd", "pwd",
        "read", "readarray", "readonly", "return", "set", "shift", "shopt", "source", "suspend", "test", "times",
        "trap", "true", "type", "typeset", "ulimit", "umask", "unalias", "unset", "wait", ".", ":", "[", "[[",
        "exec", "command"};
    return words;
}

// Words of the grammar that stand where a command may.
inline const QSet<QString> &syntaxWords()
{
    static const QSet<QString> words = {"for", "select", "in", "fi", "done", "esac", "}", "coproc"};
    return words;
}

// Words after which the next word is again a command.
inline const QSet<QString> &commandKeywords()
{
    static const QSet<QString> words = {"if", "then", "else", "elif", "do", "while", "until", "!", "{", "time"};
    return words;
}

// Programs that start the program named after their own options; the options listed take
// an argument of their own.
inline QStringList prefixOptionsWithArgument(const QString &program, bool *isPrefix)
{
    static const QHash<QString, QStringList> prefixes = {
        {"exec", {"-a"}},      {"command", {}},        {"nice", {"-n"}},
        {"timeout", {"-s", "-k"}}, {"env", {"-u", "-C", "-S"}}, {"sudo", {"-u", "-g", "-C"}},
        {"xargs", {"-I", "-n", "-P", "-d", "-L", "-a", "-E", "-s"}}, {"nohup", {}}, {"setsid", {}},
        {"stdbuf", {"-i", "-o", "-e"}}, {"unshare", {}}};
    *isPrefix = prefixes.contains(program);
    return prefixes.value(program);
}

} // namespace detail

// The programs a shell script runs. A small reader of the shell's grammar: quotes,
// comments, command substitution, pipes and lists, case patterns, here-documents,
// redirections, assignments, functions and prefix commands such as `nice -n 19 cmd`.
class ShellScanner
{
public:
    explicit ShellScanner(const QString &text) : m_text(text) {}

    QVector<Use> programs()
    {
        scan(0, false);
        QVector<Use> out;
        for (const Use &u : m_found)
            if (!m_functions.contains(u.program))
                out << u;
        return out;
    }

private:
    struct Word
    {
        QString text;
        bool plain = true; // no quotes, no expansion: a name as written
        int line = 0;
    };

    const QString m_text;
    int m_line = 1;
    QVector<Use> m_found;
    QSet<QString> m_functions;
    QStringList m_pendingHereDocs;

    // State of one command list (the script, or the inside of $( ), ( ) or <( )).
    struct List
    {
        bool commandPosition = true;
        bool nextIsRedirectTarget = false;
        int caseState = 0; // 0 none, 1 after "case" until "in", 2 reading patterns
        QStringList prefixArgOptions;
        bool inPrefix = false;
        bool skipOptionArgument = false;
        int shellScript = 0; // after sh or bash: 1, after their -c: 2 (the next word is a script)
    };

    QChar at(int i) const { return i < m_text.size() ? m_text.at(i) : QChar(); }

    // Reads until the end of the text, or the ')' that closes a list opened by the caller.
    int scan(int i, bool closedByParen)
    {
        List list;
        Word word;
        auto endWord = [&](int next) { finishWord(list, word, next); word = Word(); };
        while (i < m_text.size()) {
            const QChar c = m_text.at(i);
            if (c == '\n') {
                endWord(i);
                ++m_line;
                ++i;
                if (!m_pendingHereDocs.isEmpty())
                    i = skipHereDocs(i);
                list.commandPosition = true;
                list.inPrefix = false;
                continue;
            }
            if (c == '\\') {
                if (at(i + 1) == '\n') {
                    ++m_line;
                    i += 2;
                    endWord(i);
                    continue;
                }
                startWord(word);
                word.plain = false;
                word.text += at(i + 1);
                i += 2;
                continue;
            }
            if (c == '#' && word.text.isEmpty()) {
                while (i < m_text.size() && m_text.at(i) != '\n')
                    ++i;
                continue;
            }
            if (c == ' ' || c == '\t') {
                endWord(i);
                ++i;
                continue;
            }
            if (c == '\'') {
                startWord(word);
                word.plain = false;
                const int end = m_text.indexOf('\'', i + 1);
                const int stop = end < 0 ? m_text.size() : end;
                m_line += m_text.mid(i, stop - i).count('\n');
                word.text += m_text.mid(i + 1, stop - i - 1);
                i = stop + 1;
                continue;
            }
            if (c == '"') {
                startWord(word);
                word.plain = false;
                i = skipDoubleQuoted(i + 1, word);
                continue;
            }
            if (c == '`') {
                startWord(word);
                word.plain = false;
                i = scanBackquoted(i);
                continue;
            }
            if (c == '$') {
                startWord(word);
                word.plain = false;
                word.text += c;
                i = skipExpansion(i + 1);
                continue;
            }
            if (c == '(') {
                if (list.caseState == 2) { // an optional "(" before a case pattern
                    ++i;
                    continue;
                }
                if (word.plain && word.text.endsWith('=')) { // name=( array values )
                    word.text += QStringLiteral("()");
                    i = skipBalanced(i, '(', ')');
                    continue;
                }
                endWord(i);
                if (at(i + 1) == ')') { // name() { body }: a function's body holds commands
                    i += 2;
                    list.commandPosition = true;
                    continue;
                }
                if (at(i + 1) == '(') { // (( arithmetic ))
                    i = skipBalanced(i, '(', ')');
                    list.commandPosition = false;
                    continue;
                }
                i = scan(i + 1, true); // a subshell
                list.commandPosition = false;
                continue;
            }
            if (c == ')') {
                if (list.caseState == 2) { // the end of a case pattern
                    word = Word();
                    list.caseState = 0;
                    list.commandPosition = true;
                    ++i;
                    continue;
                }
                endWord(i);
                if (closedByParen)
                    return i + 1;
                ++i; // stray: nothing to close
                continue;
            }
            if (c == '<' || c == '>') {
                // A digit word right before is the descriptor: "2>", "3>".
                if (word.plain && QRegularExpression(QStringLiteral("^\\d+$")).match(word.text).hasMatch())
                    word = Word();
                endWord(i);
                if (at(i + 1) == '(') { // process substitution <( ) >( )
                    i = scan(i + 2, true);
                    continue;
                }
                if (c == '<' && at(i + 1) == '<' && at(i + 2) != '<') {
                    i = readHereDocDelimiter(i + 2);
                    continue;
                }
                while (at(i) == '<' || at(i) == '>' || at(i) == '&' || at(i) == '|')
                    ++i;
                if (at(i) == '-') // ">&-"
                    ++i;
                list.nextIsRedirectTarget = true;
                continue;
            }
            if (c == '|' || c == '&' || c == ';') {
                endWord(i);
                if (c == ';' && at(i + 1) == ';') { // ";;" ends a case branch
                    list.caseState = 2;
                    i += 2;
                    if (at(i) == '&')
                        ++i;
                    continue;
                }
                if (c == '|' && list.caseState == 2) { // "a|b)" alternatives of a pattern
                    ++i;
                    continue;
                }
                if (c == '&' && at(i + 1) == '>') { // "&>" redirects both outputs
                    i += 2;
                    list.nextIsRedirectTarget = true;
                    continue;
                }
                ++i;
                if (at(i) == c || (c == '|' && at(i) == '&'))
                    ++i;
                list.commandPosition = true;
                list.inPrefix = false;
                continue;
            }
            startWord(word);
            word.text += c;
            ++i;
        }
        endWord(i);
        return i;
    }

    void startWord(Word &word) const
    {
        if (word.text.isEmpty() && word.line == 0)
            word.line = m_line;
    }

    // Takes a finished word: records it when it is a command, and moves the state on.
    void finishWord(List &list, const Word &word, int next)
    {
        if (word.text.isEmpty() && word.line == 0)
            return;
        const QString w = word.text;
        if (list.nextIsRedirectTarget) {
            list.nextIsRedirectTarget = false;
            return;
        }
        if (list.shellScript == 2) {
            scanScript(w, word.line);
            list.shellScript = 0;
            return;
        }
        if (list.shellScript == 1) {
            list.shellScript = w == QLatin1String("-c") ? 2 : w.startsWith('-') ? 1 : 0;
            if (list.shellScript)
                return;
        }
        if (list.caseState == 1) {
            if (word.plain && w == QLatin1String("in"))
                list.caseState = 2;
            return;
        }
        if (list.caseState == 2) {
            if (word.plain && w == QLatin1String("esac")) {
                list.caseState = 0;
                list.commandPosition = false;
            }
            return; // a pattern word
        }
        if (!list.commandPosition)
            return;
        if (list.inPrefix) {
            if (list.skipOptionArgument) {
                list.skipOptionArgument = false;
                return;
            }
            if (w.startsWith('-')) {
                list.skipOptionArgument = word.plain && list.prefixArgOptions.contains(w);
                return;
            }
            if (QRegularExpression(QStringLiteral("^[0-9.]+[smhd]?$")).match(w).hasMatch())
                return; // a duration or niceness
        }
        static const QRegularExpression assignment(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\[[^]]*\\])?\\+?="));
        if (assignment.match(w).hasMatch())
            return; // VAR=value before a command
        if (!word.plain) {
            // "$SUDO cmd": a variable alone may stand for a prefix; a path is not ours to check.
            list.commandPosition = w.startsWith('$') && !w.contains('/');
            list.inPrefix = list.commandPosition;
            return;
        }
        if (commandKeyword(w)) {
            list.commandPosition = true;
            list.inPrefix = false;
            return;
        }
        if (w == QLatin1String("case")) {
            list.caseState = 1;
            list.commandPosition = false;
            return;
        }
        if (w == QLatin1String("function")) {
            m_nextIsFunctionName = true;
            return;
        }
        list.commandPosition = false;
        list.inPrefix = false;
        if (m_nextIsFunctionName) {
            m_nextIsFunctionName = false;
            m_functions.insert(w);
            list.commandPosition = true;
            return;
        }
        // name() { … } defines a function.
        int j = next;
        while (at(j) == ' ' || at(j) == '\t')
            ++j;
        if (at(j) == '(' && at(j + 1) == ')') {
            m_functions.insert(w);
            return;
        }
        if (!isProgramName(w) || detail::syntaxWords().contains(w))
            return;
        if (!detail::shellBuiltins().contains(w))
            m_found << Use{w, word.line, true};
        if (w == QLatin1String("sh") || w == QLatin1String("bash") || w == QLatin1String("dash"))
            list.shellScript = 1;
        bool isPrefix = false;
        list.prefixArgOptions = detail::prefixOptionsWithArgument(w, &isPrefix);
        if (isPrefix) {
            list.commandPosition = true;
            list.inPrefix = true;
        }
    }

    static bool commandKeyword(const QString &w) { return detail::commandKeywords().contains(w); }

    // Inside "…": text, but $( ) and ` ` run commands.
    int skipDoubleQuoted(int i, Word &word)
    {
        while (i < m_text.size() && m_text.at(i) != '"') {
            const QChar c = m_text.at(i);
            if (c == '\\') {
                word.text += at(i + 1);
                i += 2;
                continue;
            }
            if (c == '\n')
                ++m_line;
            if (c == '$') {
                word.text += c;
                i = skipExpansion(i + 1);
                continue;
            }
            if (c == '`') {
                i = scanBackquoted(i);
                continue;
            }
            word.text += c;
            ++i;
        }
        return i + 1;
    }

    // A script inside this one (`sh -c '…'`, `…`), starting on `line`.
    void scanScript(const QString &text, int line)
    {
        ShellScanner inner(text);
        inner.m_line = line;
        inner.scan(0, false);
        m_found += inner.m_found;
    }

    // `commands` at i: their programs; the index after the closing quote.
    int scanBackquoted(int i)
    {
        const int end = m_text.indexOf('`', i + 1);
        const int stop = end < 0 ? m_text.size() : end;
        scanScript(m_text.mid(i + 1, stop - i - 1), m_line);
        m_line += m_text.mid(i, stop - i).count('\n');
        return stop + 1;
    }

    // After a '$': $( commands ), $(( arithmetic )), ${ parameter }, $name.
    int skipExpansion(int i)
    {
        if (at(i) == '(' && at(i + 1) == '(')
            return skipBalanced(i, '(', ')');
        if (at(i) == '(')
            return scan(i + 1, true);
        if (at(i) == '{')
            return skipBalanced(i, '{', '}');
        while (at(i).isLetterOrNumber() || at(i) == '_' || (at(i - 1) == '$' && QStringLiteral("#?@*!$-").contains(at(i))))
            ++i;
        return i;
    }

    int skipBalanced(int i, QChar open, QChar close)
    {
        int depth = 0;
        for (; i < m_text.size(); ++i) {
            if (m_text.at(i) == '\n')
                ++m_line;
            if (m_text.at(i) == open)
                ++depth;
            else if (m_text.at(i) == close && --depth == 0)
                return i + 1;
        }
        return i;
    }

    // "<<EOF", "<<-'EOF'": the body, from the next line to the delimiter, is data.
    int readHereDocDelimiter(int i)
    {
        if (at(i) == '-')
            ++i;
        while (at(i) == ' ')
            ++i;
        QString delimiter;
        while (i < m_text.size() && !QStringLiteral(" \t\n;|&<>)").contains(m_text.at(i))) {
            if (m_text.at(i) != '\'' && m_text.at(i) != '"' && m_text.at(i) != '\\')
                delimiter += m_text.at(i);
            ++i;
        }
        m_pendingHereDocs << delimiter;
        return i;
    }

    int skipHereDocs(int i)
    {
        while (!m_pendingHereDocs.isEmpty() && i < m_text.size()) {
            const int end = m_text.indexOf('\n', i);
            const int stop = end < 0 ? m_text.size() : end;
            const QString line = m_text.mid(i, stop - i);
            i = stop + 1;
            ++m_line;
            if (line.trimmed() == m_pendingHereDocs.first())
                m_pendingHereDocs.removeFirst();
        }
        return i;
    }

    bool m_nextIsFunctionName = false;
};

inline QVector<Use> shellPrograms(const QString &text) { return ShellScanner(text).programs(); }

// The programs a C++ source starts by name: the first argument of QProcess::start and its
// kin (certain), or of a look-up or a helper whose name says it runs something
// (findExecutable, run, tool; not certain).
inline QVector<Use> cppPrograms(const QString &text)
{
    // Comments out, string literals kept, line breaks kept for the line numbers.
    QString code;
    code.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == '"' && i > 0 && text.at(i - 1) == 'R') { // R"d( raw )d"
            const int open = text.indexOf('(', i);
            const QString close = ')' + text.mid(i + 1, open - i - 1) + '"';
            const int end = open < 0 ? -1 : text.indexOf(close, open);
            const int stop = end < 0 ? text.size() : end + close.size();
            code += text.mid(i, stop - i);
            i = stop - 1;
        } else if (c == '"' || c == '\'') {
            const int start = i;
            for (++i; i < text.size() && text.at(i) != c; ++i)
                if (text.at(i) == '\\')
                    ++i;
            code += text.mid(start, i - start + 1);
        } else if (c == '/' && i + 1 < text.size() && text.at(i + 1) == '/') {
            while (i < text.size() && text.at(i) != '\n')
                ++i;
            code += '\n';
        } else if (c == '/' && i + 1 < text.size() && text.at(i + 1) == '*') {
            const int end = text.indexOf(QStringLiteral("*/"), i + 2);
            const int stop = end < 0 ? text.size() : end + 2;
            code += QString(text.mid(i, stop - i).count('\n'), '\n');
            i = stop - 1;
        } else {
            code += c;
        }
    }
    static const QRegularExpression call(QStringLiteral(
        "\\b(start|startDetached|execute|setProgram|findExecutable|run|tool)\\s*\\(\\s*"
        "(?:(?:QStringLiteral|QLatin1String|QString)\\s*\\(\\s*)?\"([^\"\\\\]*)\""));
    QVector<Use> out;
    for (auto it = call.globalMatch(code); it.hasNext();) {
        const auto m = it.next();
        const QString name = m.captured(2);
        if (!isProgramName(name))
            continue;
        const QString function = m.captured(1);
        // findExecutable only looks (its caller copes with nothing found); run and tool may
        // take something else than a program.
        const bool certain = function != QLatin1String("run") && function != QLatin1String("tool")
            && function != QLatin1String("findExecutable");
        out << Use{name, int(code.left(m.capturedStart(2)).count('\n')) + 1, certain};
    }
    return out;
}

// The packages named in the install script's arrays (PACKAGES=( … ), RUN_PACKAGES=( … )).
inline QStringList listedPackages(const QString &script)
{
    static const QRegularExpression array(QStringLiteral("(?:^|\\n)[A-Z_]*PACKAGES=\\(([^)]*)\\)"));
    QStringList out;
    for (auto it = array.globalMatch(script); it.hasNext();) {
        const QStringList lines = it.next().captured(1).split('\n');
        for (QString line : lines) {
            line = line.section('#', 0, 0);
            for (const QString &w : line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                out << w;
        }
    }
    return out;
}

// The packages a script installs for itself ("apt-get install -y debootstrap").
inline QStringList packagesInstalledBy(const QString &script)
{
    QStringList out;
    static const QRegularExpression install(QStringLiteral("\\bapt(?:-get)?\\s+(?:-\\S+\\s+)*install\\b([^\\n;&|]*)"));
    for (auto it = install.globalMatch(script); it.hasNext();) {
        const auto m = it.next();
        for (const QString &w : m.captured(1).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            if (isProgramName(w))
                out << w;
    }
    return out;
}

} // namespace programscan
