# readme-to-text.awk: the user's part of README.md as plain text, for the
# release zip's README.txt.
#
#   awk -v keep='REGEX' -f readme-to-text.awk README.md > README.txt
#
# Keeps the title and the text before the first "## " heading, and every
# "## " section whose heading matches the regular expression keep, each
# whole, in README's order; so edits to those sections flow into the text.
# Markdown is turned into plain text: headings underlined, code blocks
# indented, backticks, emphasis and link targets to files in the repository
# dropped.  A picture cannot be shown, so it is left out together with a
# one-line paragraph ending in ":" that introduces it.  Lines end in CR LF,
# as Notepad expects.

BEGIN {
    section_kept = 1
    in_fence = 0
    count = 0
}

function emit(text) {
    lines[++count] = text
}

# Drops a picture's introducing paragraph: the last line written, when it
# ends in ":" and stands alone between blank lines.
function drop_introduction(    last) {
    last = count
    while (last > 0 && lines[last] == "")
        last--
    if (last > 0 && lines[last] ~ /:$/ && (last == 1 || lines[last - 1] == ""))
        count = last - 1
}

function plain(text,    before, label, target, rest) {
    gsub(/!\[[^]]*\]\([^)]*\)/, "", text)
    while (match(text, /\[[^]]*\]\([^)]*\)/)) {
        before = substr(text, 1, RSTART - 1)
        rest = substr(text, RSTART + RLENGTH)
        label = substr(text, RSTART + 1)
        label = substr(label, 1, index(label, "](") - 1)
        target = substr(text, RSTART, RLENGTH)
        target = substr(target, index(target, "](") + 2)
        target = substr(target, 1, length(target) - 1)
        if (target ~ /^[a-z]+:/)
            label = label " (" target ")"
        text = before label rest
    }
    gsub(/`/, "", text)
    gsub(/\*\*/, "", text)
    while (match(text, /\*[^* ][^*]*\*/))
        text = substr(text, 1, RSTART - 1) substr(text, RSTART + 1, RLENGTH - 2) substr(text, RSTART + RLENGTH)
    return text
}

function underline(text, mark,    rule) {
    rule = text
    gsub(/./, mark, rule)
    return rule
}

{ sub(/\r$/, "") }

/^```/ {
    in_fence = !in_fence
    next
}

in_fence {
    if (section_kept)
        emit("    " $0)
    next
}

/^## / {
    title = substr($0, 4)
    section_kept = (title ~ keep)
    if (section_kept) {
        emit("")
        emit(plain(title))
        emit(underline(plain(title), "-"))
    }
    next
}

!section_kept { next }

/^# / {
    title = plain(substr($0, 3))
    emit(title)
    emit(underline(title, "="))
    next
}

/^### / {
    emit(plain(substr($0, 5)))
    next
}

/^[ \t]*!\[[^]]*\]\([^)]*\)[ \t]*$/ {
    drop_introduction()
    next
}

/^(    |\t)/ {
    emit($0)
    next
}

{ emit(plain($0)) }

END {
    # Blank lines at most one in a row, none at either end.
    blank = 0
    started = 0
    for (i = 1; i <= count; i++) {
        if (lines[i] == "") {
            blank = started
            continue
        }
        if (blank)
            printf "\r\n"
        printf "%s\r\n", lines[i]
        blank = 0
        started = 1
    }
}
