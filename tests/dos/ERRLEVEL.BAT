@ECHO OFF
REM Writes the exit code of the program run before, as three decimal digits, into the file
REM named by %1. IF ERRORLEVEL n holds for every exit code of n or more, so each digit is
REM the last threshold that holds, given the digits before it. The shell takes a threshold
REM modulo 256, so none above 255 is asked: no ten from 260 on, no unit from 256 on.
SET H=0
IF ERRORLEVEL 100 SET H=1
IF ERRORLEVEL 200 SET H=2
SET T=0
IF ERRORLEVEL %H%10 SET T=1
IF ERRORLEVEL %H%20 SET T=2
IF ERRORLEVEL %H%30 SET T=3
IF ERRORLEVEL %H%40 SET T=4
IF ERRORLEVEL %H%50 SET T=5
IF ERRORLEVEL %H%60 IF NOT %H%==2 SET T=6
IF ERRORLEVEL %H%70 IF NOT %H%==2 SET T=7
IF ERRORLEVEL %H%80 IF NOT %H%==2 SET T=8
IF ERRORLEVEL %H%90 IF NOT %H%==2 SET T=9
SET U=0
IF ERRORLEVEL %H%%T%1 SET U=1
IF ERRORLEVEL %H%%T%2 SET U=2
IF ERRORLEVEL %H%%T%3 SET U=3
IF ERRORLEVEL %H%%T%4 SET U=4
IF ERRORLEVEL %H%%T%5 SET U=5
IF ERRORLEVEL %H%%T%6 IF NOT %H%%T%==25 SET U=6
IF ERRORLEVEL %H%%T%7 IF NOT %H%%T%==25 SET U=7
IF ERRORLEVEL %H%%T%8 IF NOT %H%%T%==25 SET U=8
IF ERRORLEVEL %H%%T%9 IF NOT %H%%T%==25 SET U=9
ECHO %H%%T%%U%>%1
