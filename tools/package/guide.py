"""The player's parts of README.md as the package carries them: the troubleshooting table and
the pictures, read from the README so that both guides say the same. Standard library only."""
import re

PICTURE_LINK = re.compile(r"!\[([^\]]*)\]\((docs/pictures/[^)\s]+)\)")
SECTION = "### Troubleshooting"
QUOTED = re.compile(r'"([^"]+)"')


def picture_links(text):
    """[(alt text, path relative to the repository)] in the order the README shows them."""
    return PICTURE_LINK.findall(text)


def troubleshooting_rows(text):
    """[(what you see, log line cell, what to change)] of the table under the troubleshooting
    heading, without its header."""
    start = text.find(SECTION)
    if start < 0:
        return []
    end = text.find("\n#", start + len(SECTION))
    rows = []
    for line in text[start:end if end >= 0 else len(text)].splitlines():
        if not line.startswith("|"):
            continue
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) != 3 or set(cells[1]) <= set("-: "):
            continue
        rows.append(tuple(cells))
    return rows[1:]


def quoted_lines(cell):
    return QUOTED.findall(cell)


def plain(markdown):
    """Table text for a text file: no code marks."""
    return markdown.replace("`", "")


def wrap(text, width, indent):
    lines, line = [], ""
    for word in text.split():
        if line and len(line) + 1 + len(word) > width:
            lines.append(line)
            line = word
        else:
            line = f"{line} {word}" if line else word
    lines.append(line)
    return ("\n" + " " * indent).join(lines)


def text_guide(player_guide, readme, pictures_folder):
    """The package's README.txt: the player guide, the troubleshooting table as text, and where
    the pictures of each output are."""
    parts = [player_guide.rstrip("\n"), "", "Troubleshooting", "---------------",
             "Set DevMode=true in [General]; the log line tells which cause it is (... stands for",
             "what varies).", ""]
    for seen, line, change in troubleshooting_rows(readme):
        parts += [f"You see:   {wrap(plain(seen), 70, 11)}",
                  f"Log line:  {wrap(plain(line), 70, 11)}",
                  f"Change:    {wrap(plain(change), 70, 11)}", ""]
    parts += ["Pictures", "--------",
              f"The folder {pictures_folder} shows what each output and window looks like:"]
    for alt, path in picture_links(readme):
        parts.append(f"  {pictures_folder}/{path.rsplit('/', 1)[1]:<28} {alt}")
    return "\n".join(parts).replace("…", "...") + "\n"
