% The error PREPARE_PACKAGE raises for a package the model cannot be set up
% with (docs/plugins.md shows the commands and what Octave prints): methane
% under SRK with a negative critical pressure. Run with octave-cli and the
% plug-in directory on the path, or with the environment variable
% VALDRIN_GATEWAYS naming it; it ends with that error.

if (isempty (which ("PREPARE_PACKAGE")))
  addpath (getenv ("VALDRIN_GATEWAYS"));
end

CHOOSEAMODEL (2);                          % SRK
SPECIESCOUNT (1);
TCPCOMEGA (1, 190.56, -45.99e5, 0.011);    % Pc [Pa] below zero
PREPARE_PACKAGE ();
