#pragma once
// Dates in the library: Format's date and time patterns and its named formats, the
// interval functions DateAdd, DateDiff and DatePart, and reading text as a date
// (ParseDate, declared with the values). Names of months and days and the order of
// the parts are those of an English (United States) desktop.

#include "scripting/basic/BasicValue.h"

#include <span>
#include <string>
#include <string_view>

namespace basic
{

// True when the pattern holds date or time placeholders (d, m, y, h, n, s, w, q, c,
// ttttt, AM/PM) and no digit placeholder (0, #, %).
bool IsDatePattern(std::string_view pattern);

// The date formatted by a pattern of date and time placeholders; text in quotes and
// characters after a backslash stand for themselves.
std::string FormatDatePattern(double serial, std::string_view pattern);

// The named date formats ("General Date", "Long Date", "Medium Date", "Short Date",
// "Long Time", "Medium Time", "Short Time"): true and the text when name is one.
bool FormatNamedDate(double serial, std::string_view name, std::string& out);

// The date a value stands for, as the date functions read their arguments: a date,
// a number of days, or text that reads as a date or a number.
int DateOfValue(const Value& v, double& serial);

// DateAdd(interval, number, date), DateDiff(interval, date1, date2[, firstday[,
// firstweek]]), DatePart(interval, date[, firstday[, firstweek]]); Weekday(date[,
// firstday]); MonthName(month[, short]); WeekdayName(day[, short[, firstday]]).
// Each returns 0 or the language's error number.
int DateAddOf(std::span<Value> args, Value& out);
int DateDiffOf(std::span<Value> args, Value& out);
int DatePartOf(std::span<Value> args, Value& out);
int WeekdayOf(std::span<Value> args, Value& out);
int MonthNameOf(std::span<Value> args, Value& out);
int WeekdayNameOf(std::span<Value> args, Value& out);

} // namespace basic
