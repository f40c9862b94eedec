"""What the generators share: writing a generated file only when its text changed, so that an
unchanged list does not make the build recompile what includes it."""


def write_if_changed(path, text):
    try:
        with open(path, encoding="ascii") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write(text)
