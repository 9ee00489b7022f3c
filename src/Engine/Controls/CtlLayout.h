// The layout builder: Ui::CLayout places the children of one frame in nested rows and columns.
//
//   CtlLayoutMarginFlags   placement codes (0 left/top, 1 centre, 2 right/bottom, 3 fill) to flags
//   Ui::CLayout            BeginRow, BeginColumn, AddFrame, AddSpace, End, Clear, Arrange, Measure
//   Ui::CLayout::SizeNode  SetDims, SetMargins, SetReserveWhenHidden on a node the builders return
//
// A layout is a flat list of nodes built once: a row or column, its children (child frames by
// child code, fixed gaps, nested rows and columns) and a null closing it. Each item docks to an
// edge of the space that remains, is centred, or fills an axis; a stacking flag takes its extent
// out of that space for the items after it. y grows upwards: BOTTOM is the lower edge.
// Structural errors (missing or conflicting flags, unbalanced rows) are assertions. Game thread.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Frame/FrameIds.h"

namespace Ui {

class CLayout {
public:
    // Margin flags of a node (the values of the frame system's margin placement flags).
    static constexpr u32 BOTTOM = 0x1;
    static constexpr u32 CENTER = 0x2;
    static constexpr u32 LEFT = 0x4;
    static constexpr u32 RIGHT = 0x8;
    static constexpr u32 TOP = 0x10;
    static constexpr u32 FILL_H = 0x20;
    static constexpr u32 FILL_V = 0x40;
    static constexpr u32 STACK_H = 0x80;
    static constexpr u32 STACK_V = 0x100;
    static constexpr u32 HORIZONTAL_MASK = CENTER | LEFT | RIGHT | FILL_H;
    static constexpr u32 VERTICAL_MASK = BOTTOM | CENTER | TOP | FILL_V;

    static constexpr u32 CODE_COLUMN = 0;
    static constexpr u32 CODE_FRAME = 1;
    static constexpr u32 CODE_SPACE = 2;
    static constexpr u32 CODE_ROW = 3;

    // Dimension types of SetDims.
    static constexpr u32 DIMS_MAXIMUM = 0;   // at most dims; a 0 component is no limit
    static constexpr u32 DIMS_MINIMUM = 1;   // at least the non-zero components
    static constexpr u32 DIMS_FIXED = 2;     // exactly the non-zero components
    static constexpr u32 DIMS_FRACTION = 3;  // dims times the available size

    struct SizeNode {
        void SetDims(const float2& dims, u32 dimsType);  // asserts a type of 0..3
        void SetMargins(float left, float bottom, float right, float top);
        void SetReserveWhenHidden(bool reserve);         // a hidden frame keeps its space

        u32    m_code;         // child code of a frame node; gap of a space node
        float2 m_dims;
        u8     m_dimsFlags;    // bit 0 maximum, 1 minimum, 2 fixed, 3 fraction (with 2), 4 reserve
        float4 m_margins;      // {left, bottom, right, top}
        u32    m_marginFlags;
        u32    m_nodeType;     // CODE_*
    };

    CLayout() = default;
    ~CLayout();
    CLayout(const CLayout&) = delete;
    CLayout& operator=(const CLayout&) = delete;

    void SetFrame(FrameId frameId) { m_frameId = frameId; }
    FrameId GetFrame() const { return m_frameId; }
    void Clear();  // every node back to the pool; the layout can be built again

    SizeNode* BeginRow(u32 hPlace, u32 vPlace, bool stack);
    SizeNode* BeginColumn(u32 hPlace, u32 vPlace, bool stack);
    SizeNode* AddFrame(u32 childCode, u32 hPlace, u32 vPlace, bool stack);  // inside a row or column
    SizeNode* AddSpace(float size, u32 hPlace, u32 vPlace);  // a gap on an edge (stacking), never filling
    void      End();  // closes the innermost open row or column

    // Places the children in rect (the frame's client coordinates). An empty layout does nothing.
    void    Arrange(const float4& rect);
    // The size the layout wants within maxDims (a component of 0 or less: 100000); (0, 0) when empty.
    float2* Measure(float2* size, const float2& maxDims);

    u32 NodeCount() const { return m_nodes.Count(); }

private:
    SizeNode* Add(u32 nodeType, u32 code, u32 marginFlags);
    u32  FilterFlags(const SizeNode* node, u32 parentAxis) const;
    bool Counts(const SizeNode* node) const;
    void CheckRoot() const;
    u32  MeasureNode(u32 index, float2 avail, u32 parentAxis, float2* out) const;
    u32  ArrangeNode(u32 index, float4* remaining, float2 container, u32 parentAxis);
    u32  SkipNode(u32 index) const;

    FrameId           m_frameId = 0;
    TArray<SizeNode*> m_nodes{64};  // a null ends a row or column
};

}  // namespace Ui

// The margin flags of placement codes; stack adds STACK_H unless hPlace is 1 (centre) and
// STACK_V unless vPlace is 1. Asserts codes of 0..3.
u32 CtlLayoutMarginFlags(u32 hPlace, u32 vPlace, bool stack);
