function n = vt_ecpa_package ()
  % Water, Na+ and Cl- with eCPA through the commands, user components water
  % (user component 1, the solvent) and NaCl, with the water-ion energies of
  % the mixing rule; no command gives a species identity. Returns the
  % number of user components. Not set up.
  CHOOSEAMODEL (11);
  SPECIESCOUNT (3);
  TCPCOMEGA (1, 647.29, 220.64e5, 0.3443);
  SRKCORE (1, 14.515, 1017.3, 0.67359);
  BONDINGSET (1, 22, 69.2, 2003.25);
  DIPOLESET (1, 1.855, 1.636, 0);
  CHARGEDSPECIES (2, 1, 2.32, 0);          % Na+: co-volume from its diameter
  DIPOLESET (2, 0, 0.2, 0);
  CHARGEDSPECIES (3, -1, 3.62, 0);         % Cl-
  SRKCORE (3, 33, 0, 0);
  DIPOLESET (3, 0, 0.2, 0);
  NOGEMIXPAIR (2);
  GEMIXPAIR (1, 1, 2, -900, 400, 0, 0, 0, 0, 0.1, 0.1);
  GEMIXPAIR (2, 1, 3, -300, 200, 0, 0, 0, 0, 0.1, 0.1);
  SALTCOUNT (2);
  SALTRECIPE (1, 1, 1);
  SALTRECIPE (2, [2 3], [1 1]);
  n = 2;
end
