# Turns the scss map of the icon font ("name": hex,) into the "name hex" line list.
file(STRINGS "${IN}" lines REGEX "^[ \t]*\"[^\"]+\"[ \t]*:[ \t]*[0-9a-fA-F]+")
set(out "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*\"([^\"]+)\"[ \t]*:[ \t]*([0-9a-fA-F]+).*$" "\\1 \\2" entry "${line}")
    string(APPEND out "${entry}\n")
endforeach()
file(WRITE "${OUT}" "${out}")
