#pragma once

#include <QString>

namespace kelvo {

// The templates that make jj print JSON: one object per line for commits and operations, one
// array per commit for changed files. The workspace template belongs to JJClient::workspaces.
class JJTemplateBuilder {
public:
    JJTemplateBuilder() = delete;

    static const QString commitTemplate;
    static const QString changedFilesTemplate;
    static const QString opTemplate;
};

} // namespace kelvo
