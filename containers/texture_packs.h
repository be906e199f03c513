#pragma once
// Texture packs beside a model-id folder and the text lists that name them.
//
// Text list (TDP packs and "_com.lst" files): characters are collected until a TAB; at a
// TAB the collected text becomes the next entry and the rest of the line, up to the next
// LF, is skipped. An LF alone does not end an entry (a line without a TAB runs on into the
// next one), and text after the last TAB is not an entry. Entries are resource names from
// the provider's root and are used as they are.
//
// TDP pack: a text list whose entries name loose files, their kind given by the last three
// characters of the entry in any letter case: "nfh" becomes the current header, "pih" is
// queued as an image header, "img" registers one texture blob in the shared texture cache:
// current header + next queued image header + the image file. Other entries are ignored.
// A missing file reads as empty.

#include <string>
#include <vector>

// The entries of a text list; empty for a missing or empty resource.
std::vector<std::string> read_text_list(const char *name);

// Whether a list entry ends in `ending` (three lower-case letters), in any letter case.
bool has_ending(const std::string &entry, const char (&ending)[4]);

// Registers one texture per "img" entry, in list order. An "img" entry without an unpaired
// "pih" entry before it registers nothing and is reported.
void load_tdp(const char *name);
