// The converter's entry: banner, command line, checks, then the conversion.
//   RunMunk            the whole run; never returns
//   RunConversion      the conversion sequence once the output file exists
#pragma once

[[noreturn]] void RunMunk();
[[noreturn]] void RunConversion(const char* pcxName, const char* vorkName);
