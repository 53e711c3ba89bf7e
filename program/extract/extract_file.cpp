// One file's extraction: the step list of a run. The program's own passes run
// first, each only when the host chose its kind, then the runtime's steps,
// which look at the host's choice themselves: the passes of the other
// formats, then the pictures of the resource table.
#include "program/extract/passes.h"

#include "program/core/commands.h"

using namespace picx;

IMAGE_ROUTINE int32_t ExtractFile(const Text* file_name, const Text* output_folder) {
    int32_t not_written = 0;
    int32_t report = 0;
    if (PictureKindChosen(kPicturePng) != 0) report = ExtractPng(file_name, output_folder);
    if (report >= 0) {
        not_written += report;
        if (PictureKindChosen(kPictureBmp) != 0) report = ExtractBmp(file_name, output_folder);
    }
    if (report >= 0) {
        not_written += report;
        report = ExtractFormats(file_name, output_folder);
    }
    if (report >= 0) {
        not_written += report;
        report = ExtractResources(file_name, output_folder);
    }
    return report < 0 ? -1 : not_written + report;
}
