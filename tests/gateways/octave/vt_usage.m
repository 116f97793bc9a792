function text = vt_usage (cmd)
  % The usage text of a command, as the text file of expected usage texts
  % holds it (one block per command, opened by a line "== NAME"). Bytes are
  % taken as they are, so that the text compares byte for byte with what the
  % plug-in prints; the file is split by byte search.
  persistent blocks
  if (isempty (blocks))
    fid = fopen (getenv ("VALDRIN_USAGE_TEXTS"), "r");
    all_text = fread (fid, Inf, "uint8=>char")';
    fclose (fid);
    blocks = struct ();
    starts = [strfind(all_text, "\n== ") + 1, numel(all_text) + 1];
    for k = 1:numel (starts) - 1
      block = all_text(starts(k):starts(k+1)-1);
      nl = find (block == "\n", 1);
      blocks.(block(4:nl-1)) = block(nl+1:end);
    end
  end
  text = blocks.(cmd);
end
