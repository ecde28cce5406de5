#pragma once
// The order in which a format 2 package stores its files' data, chosen so that the
// compressor sees alike data close together: the files sorted by extension, then by
// name, then by folder (all the `copyright` files of a documentation tree meet, and all
// its `.h` files, however far apart their folders lie). Chunks are compressed on their
// own with a dictionary smaller than the data, so what sits close is what can match.

#include "builder/manifest/manifest.h"

namespace instkit::builder {

// Puts the plan's files in that order (ties keep the manifest's order, so the result is
// a function of the plan alone) and renumbers what refers to them: the sources, the
// files the builder made, the shortcuts that target a file. Folders, keys, values and
// the header stay as they are; so does what is installed, file for file.
void OrderFilesForCompression(BuildPlan& plan);

}  // namespace instkit::builder
