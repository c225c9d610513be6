// The value formats of the options text that are more than a plain number, flag or line. Each
// is a pure function over the value text, so the options text reader and its tests can use it
// with bytes alone.
#pragma once

#include "options/settings.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// "left,top,right,bottom". Reading gives false (and leaves `r` alone) for anything that is not
// four integers, and for "0,0,0,0", which means the position was never saved.
std::string rectToText(const Trect& r);
bool rectFromText(std::string_view text, Trect& r);

// "caption;width|" per column, in display order.
std::string columnsToText(const std::vector<TconnColumn>& columns);
// Each saved column whose caption names an existing one moves that column to the end with the
// saved width (a width that is not a number keeps the column's own), so the saved order wins.
// Captions that name no column are skipped.
void applyColumnsText(std::string_view text, std::vector<TconnColumn>& columns);

// "mask|image||" per icon mask.
std::string iconMasksToText(const std::vector<TiconMask>& masks);
std::vector<TiconMask> iconMasksFromText(std::string_view text);
// "number:packed data|" per user image.
std::string userImagesToText(const std::map<int, std::string>& images);
std::map<int, std::string> userImagesFromText(std::string_view text);

// The ";"-joined form in which an entry holding a blank or a double quote is enclosed in double
// quotes, inner quotes doubled.
std::string delimitedText(const std::vector<std::string>& list, char delimiter);
std::vector<std::string> fromDelimitedText(std::string_view text, char delimiter);

} // namespace kiv
