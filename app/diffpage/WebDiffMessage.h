#pragma once

#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>

#include <variant>

namespace kelvo {

// A message that the diff page posted to the application, read strictly: a value of the wrong
// type, a missing field, a fractional line number or a path that is not one of the shown files
// makes it Ignored. Nothing is ever reported back to the page.
struct WebDiffMessage {
    struct FileSelected {
        QString path;
        bool operator==(const FileSelected&) const = default;
    };
    struct SelectionChanged {
        QStringList paths;
        bool operator==(const SelectionChanged&) const = default;
    };
    struct DiffLineClicked {
        int lineNumber = 0;
        QString side;
        bool operator==(const DiffLineClicked&) const = default;
    };
    // A diagnostic line for the log: "[WebView] <message>" or the unknown-type line.
    struct Log {
        QString line;
        bool operator==(const Log&) const = default;
    };
    struct Ignored {
        bool operator==(const Ignored&) const = default;
    };
    using Value = std::variant<Ignored, FileSelected, SelectionChanged, DiffLineClicked, Log>;

    WebDiffMessage() = delete;

    // `shownPaths`: the paths of the files the page was given.
    static Value read(const QJsonValue& body, const QSet<QString>& shownPaths);
};

} // namespace kelvo
