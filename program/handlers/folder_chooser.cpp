// The folder chooser and the output folder's name.
#include "program/handlers/folder_chooser.h"

#include "program/core/commands.h"

using namespace picx;

// The BROWSEINFOA record is built as a byte set: the owner, 8 zero bytes
// (pidlRoot, pszDisplayName), the title's address, then the constant tail
// (ulFlags 7, lpfn, lParam, iImage). The title is not copied: the record
// points at the caller's text, which outlives the call.
IMAGE_ROUTINE Text BrowseForFolder(int32_t owner, const Text* title) {
    ByteSet owner_bytes = IntToBytes(owner);
    ByteSet title_bytes = IntToBytes(static_cast<int32_t>(address_word(*title)));
    const ByteSet parts[] = {owner_bytes, &Const_EightZeroBytes, title_bytes, &Const_BrowseInfoTail};
    ByteSet browse_info = ConcatByteSets(4, parts);
    ReleaseByteSet(owner_bytes);
    ReleaseByteSet(title_bytes);
    Text buffer = BlankText(260);

    const uint32_t browse_words[] = {browse_info != nullptr ? address_word(byte_set_bytes(browse_info)) : 0};
    const uint32_t item_list = CallDllCommand(PICX_ID(DllCommand_SHBrowseForFolder), 1, browse_words);

    // No item list means nothing was chosen; and a choice the shell cannot
    // name as a path leaves the buffer blank, which is no folder either.
    Text folder = nullptr;
    if (item_list != 0) {
        const uint32_t path_words[] = {item_list, address_word(buffer)};
        if (CallDllCommand(PICX_ID(DllCommand_SHGetPathFromIDList), 2, path_words) != 0) folder = CopyText(&buffer);
    }
    ReleaseByteSet(browse_info);
    ReleaseText(buffer);
    return folder;
}

// The search starts at 1 every time, so a gap left by a deleted folder is
// filled first; a file takes a number as much as a folder does.
IMAGE_ROUTINE Text MakeUniqueName(const Text* base) {
    for (int32_t n = 1; n <= 10000; ++n) {
        Text number = IntToText(n);
        const Text parts[] = {*base, number};
        Text candidate = ConcatTexts(2, parts);
        ReleaseText(number);
        if (PathExists(&candidate) == 0) return candidate;
        ReleaseText(candidate);
    }
    return CopyText(base);
}
