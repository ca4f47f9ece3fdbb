// What the undo commands change: the document, through the window that
// keeps its views in step with it.
#pragma once

#include "document.h"

namespace editor {

class EditTarget {
public:
    virtual ~EditTarget() = default;
    virtual void ApplyPiece(int index, int piece, const QString& text) = 0;
    virtual void ApplyInsert(int index, const Draft& draft) = 0;
    virtual void ApplyRemove(int index) = 0;
    virtual void ApplyMove(int from, int to) = 0;
    virtual void ApplyEncoding(velumar::TextEncoding encoding) = 0;
    virtual const TestDocument& document() const = 0;
};

}  // namespace editor
