@echo off
rem Installs product.msi, beside this file, silently into %MSI_TARGET%, with
rem the properties in %MSI_PROPERTIES%; exits with msiexec's code.
msiexec /i "%~dp0product.msi" /qn INSTALLDIR="%MSI_TARGET%" %MSI_PROPERTIES%
exit /b %errorlevel%
