@echo off
echo instkit Demo is installed.
pause
