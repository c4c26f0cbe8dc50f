-- guide.txt, read in Notepad (pandoc -t plain --lua-filter): a heading is its
-- title underlined, a link to a section the section's name in quotes.
local underline = { "=", "=", "-", "-", "-", "-" }

function Header(heading)
  local title = pandoc.utils.stringify(heading)
  return pandoc.Para({ pandoc.Str(title), pandoc.LineBreak(),
                       pandoc.Str(string.rep(underline[heading.level], utf8.len(title))) })
end

function Link(link)
  if link.target:sub(1, 1) == "#" then
    local quoted = { pandoc.Str("«") }
    for _, inline in ipairs(link.content) do table.insert(quoted, inline) end
    table.insert(quoted, pandoc.Str("»"))
    return quoted
  end
end
