// The main window's controls, one row each: parent, place and size at the start size, and the edges of the
// parent each one keeps its distance to. The form is built from this table and laid out by it on every
// resize; captions and states stay with the code that makes the control.
#pragma once

#include <cstddef>
#include <string_view>

namespace quornel {

// The client area at start, the size every row's rectangle is given for.
inline constexpr int kFormClientWidth = 632;
inline constexpr int kFormClientHeight = 453;
inline constexpr std::string_view kFormName = "frmQuornel";

// The parent's edges a control keeps its start distance to. Left and right both: the control stretches;
// right alone: it moves. The same for top and bottom.
enum Anchor : unsigned {
    kAnchorLeft = 1,
    kAnchorTop = 2,
    kAnchorRight = 4,
    kAnchorBottom = 8,
};

struct FormPlace {
    std::string_view name;
    std::string_view parent;
    int x;
    int y;
    int width;
    int height;
    unsigned anchors;
};

namespace anchor {
inline constexpr unsigned kStays = kAnchorLeft | kAnchorTop;
inline constexpr unsigned kMovesRight = kAnchorTop | kAnchorRight;
inline constexpr unsigned kStretches = kAnchorLeft | kAnchorTop | kAnchorRight;
inline constexpr unsigned kAlongBottom = kAnchorLeft | kAnchorRight | kAnchorBottom;
inline constexpr unsigned kFills = kAnchorLeft | kAnchorTop | kAnchorRight | kAnchorBottom;
} // namespace anchor

// Parents come before their children.
inline constexpr FormPlace kFormLayout[] = {
    {"panTop", kFormName, 0, 0, 632, 54, anchor::kStretches},
    {"panTopRight", "panTop", 431, 0, 201, 54, anchor::kMovesRight},
    {"panTopLeft", "panTop", 0, 0, 431, 54, anchor::kStretches},
    {"lblZip", "panTopLeft", 8, 8, 25, 13, anchor::kStays},
    {"txtZipFile", "panTopLeft", 40, 4, 301, 21, anchor::kStretches},
    {"lblTex", "panTopLeft", 8, 32, 25, 13, anchor::kStays},
    {"txtSource", "panTopLeft", 40, 29, 301, 21, anchor::kStretches},
    // The red frame lies behind Update ZIP, 3 pixels larger on every side.
    {"panNeedUpdate", "panTopLeft", 343, 25, 81, 28, anchor::kMovesRight},
    {"butOpen", "panTopLeft", 346, 4, 75, 22, anchor::kMovesRight},
    {"butUpdate", "panTopLeft", 346, 28, 75, 22, anchor::kMovesRight},
    {"lblShowOnly", "panTopRight", 8, 4, 72, 13, anchor::kStays},
    {"chkRGBAonly", "panTopRight", 8, 18, 54, 17, anchor::kStays},
    {"chkDXT1only", "panTopRight", 64, 18, 54, 17, anchor::kStays},
    {"chkDXT3only", "panTopRight", 8, 34, 54, 17, anchor::kStays},
    {"chkPALNOnly", "panTopRight", 64, 34, 54, 17, anchor::kStays},
    {"butReload", "panTopRight", 120, 15, 75, 25, anchor::kStays},
    {"lstTEX", kFormName, 0, 54, 632, 312, anchor::kFills},
    // The grid of thumbnails, shown in the list's place.
    {"lstGrid", kFormName, 0, 54, 632, 312, anchor::kFills},
    {"panBottom", kFormName, 0, 366, 632, 68, anchor::kAlongBottom},
    {"butImport", "panBottom", 8, 8, 65, 25, anchor::kStays},
    {"butExport", "panBottom", 80, 8, 65, 25, anchor::kStays},
    {"panSearch", "panBottom", 160, 5, 305, 29, anchor::kStays},
    {"lblSearch", "panSearch", 2, 8, 41, 13, anchor::kStays},
    {"txtSearch", "panSearch", 44, 4, 120, 21, anchor::kStays},
    {"butSearch", "panSearch", 168, 3, 45, 23, anchor::kStays},
    {"butSearchPrev", "panSearch", 215, 3, 43, 23, anchor::kStays},
    {"butSearchNext", "panSearch", 260, 3, 41, 23, anchor::kStays},
    {"butOptions", "panBottom", 488, 8, 65, 25, anchor::kStays},
    {"butExit", "panBottom", 560, 8, 67, 25, anchor::kMovesRight},
    {"bvlBottom", "panBottom", 0, 40, 632, 9, anchor::kStretches},
    {"ProgressBar2", "panBottom", 8, 46, 373, 18, anchor::kStretches},
    {"lblURL", "panBottom", 390, 48, 234, 13, anchor::kMovesRight},
    // The options group covers the whole bottom panel when shown.
    {"grpOptions", "panBottom", 0, 0, 632, 68, anchor::kFills},
    {"butOptionsOk", "grpOptions", 544, 24, 75, 25, anchor::kStays},
    {"chkScript", "grpOptions", 8, 16, 337, 17, anchor::kStays},
    {"chkXbox", "grpOptions", 8, 32, 329, 17, anchor::kStays},
    {"chkPreview", "grpOptions", 352, 32, 73, 17, anchor::kStays},
    // Above Preview, on the hidden script box's line (which ends at 345).
    {"chkExportPng", "grpOptions", 352, 16, 105, 17, anchor::kStays},
    // On the hidden script box's line too, above XBox mode.
    {"butImportFolder", "grpOptions", 8, 14, 105, 19, anchor::kStays},
    {"butRestoreOriginal", "grpOptions", 117, 14, 105, 19, anchor::kStays},
    // Right of Export as PNG and Preview, left of OK.
    {"chkThumbnails", "grpOptions", 460, 16, 80, 17, anchor::kStays},
    {"chkGrid", "grpOptions", 430, 32, 110, 17, anchor::kStays},
    // The free strip below XBox mode.
    {"butMakeMod", "grpOptions", 8, 48, 105, 19, anchor::kStays},
    {"butApplyMod", "grpOptions", 117, 48, 105, 19, anchor::kStays},
    {"butFindInFolder", "grpOptions", 226, 48, 105, 19, anchor::kStays},
    {"status", kFormName, 0, 434, 632, 19, anchor::kAlongBottom},
};

// The row of a control; a name missing from the table does not compile.
consteval std::size_t FormPlaceOf(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kFormLayout); ++i) {
        if (kFormLayout[i].name == name) {
            return i;
        }
    }
    throw "no such control in kFormLayout";
}

struct PlaceRect {
    int x;
    int y;
    int width;
    int height;
};

// The start size of a parent in the table, or of the form.
constexpr PlaceRect StartSizeOf(std::string_view parent) {
    for (const FormPlace& p : kFormLayout) {
        if (p.name == parent) {
            return {p.x, p.y, p.width, p.height};
        }
    }
    return {0, 0, kFormClientWidth, kFormClientHeight};
}

// Where a control lies in a parent of parentWidth x parentHeight: each anchored edge keeps its start
// distance to the parent's edge; a size never goes below 0.
constexpr PlaceRect PlaceIn(const FormPlace& p, int parentWidth, int parentHeight) {
    const PlaceRect start = StartSizeOf(p.parent);
    PlaceRect r{p.x, p.y, p.width, p.height};
    const int rightGap = start.width - (p.x + p.width);
    const int bottomGap = start.height - (p.y + p.height);
    if (p.anchors & kAnchorRight) {
        if (p.anchors & kAnchorLeft) {
            r.width = parentWidth - p.x - rightGap;
        } else {
            r.x = parentWidth - rightGap - p.width;
        }
    }
    if (p.anchors & kAnchorBottom) {
        if (p.anchors & kAnchorTop) {
            r.height = parentHeight - p.y - bottomGap;
        } else {
            r.y = parentHeight - bottomGap - p.height;
        }
    }
    r.width = r.width < 0 ? 0 : r.width;
    r.height = r.height < 0 ? 0 : r.height;
    return r;
}

} // namespace quornel
