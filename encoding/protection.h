// Password protection of VORK files.
//   ReadPassword      the password dialogue; sets Password, RunKey and PaletteKey
//   DeriveKeys        RunKey and PaletteKey from Password
//   ScramblePalette   scramble Palette in place before it is written
//   ForgetPassword    clear the password and its keys from memory
#pragma once

void ReadPassword();
void DeriveKeys();
void ScramblePalette();
void ForgetPassword();
