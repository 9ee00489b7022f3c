// Test controls of the command-line options (never called by the program).
//
//   ParamParseTextForTest   parses a text as the command line
//   ParamResetForTest       back to unparsed
#pragma once

void ParamParseTextForTest(const char16_t* arguments);  // parses arguments (no program token) once, as ParamInit would
void ParamResetForTest();                               // back to unparsed, every option cleared
