# Mends the bundle description that JUCE 7's LV2 wrapper writes, one file at
# a time (awk -v file=dsp|manifest|ui -f lv2-metadata.awk FILE). Every
# change applies only where the wrapper's known output calls for it, which
# keeps the rewrite harmless on a framework that writes the files correctly.
#
# dsp.ttl:
# - Scale points of enumerated parameters: the wrapper writes them as
#   normalised 0..1 values while it declares lv2:minimum and lv2:maximum in
#   plain units, so hosts would label the choices wrongly and send the
#   wrong ones. Blocks whose points already lie beyond 1 are left alone.
# - Units and logarithmic hints of the continuous parameters, which the
#   wrapper cannot know (their value texts carry the unit instead of a
#   label), added where a block has none.
# - The plug-in's class: the wrapper declares a bare lv2:Plugin (hosts file
#   it under no category); the class given as pluginClass is added.
# - doap:maintainer and doap:release describe a doap:Project, not a plug-in:
#   they move to a project subject that the plug-in names with lv2:project
#   (where hosts look for the maintainer too). Typing the plug-in itself as
#   doap:Project would make hosts take that for its class. An empty
#   foaf:mbox (no address) is dropped.
# - Each parameter gets its identifier as lv2:symbol: hosts that address
#   parameters by symbol (jalv's console) derive one from the URI otherwise,
#   with the plug-in's name in front.
# - Whole numbers as defaults and limits of the parameters become decimals:
#   the parameters' values are floats, and hosts that read a default only
#   when it is a floating-point literal would take 0 for an integer one.
# - The latency port gets its range, 0 to maxLatency (the largest latency
#   the plug-in reports at any rate, which the build asks of the engine):
#   without one, hosts take its range for 0..0 and show no latency.
# - The wrapper declares the options and bounded block length features
#   required; the plug-in's own entry points supply what the wrapper needs
#   where a host offers neither, so they become optional features.
# manifest.ttl: the preset the wrapper writes for its single program
#   restores only the program number, which is no sound of the plug-in's
#   (its presets are its editor's), under a property no file defines; it
#   goes, whatever its label.
# ui.ttl: ui:noUserResize is a feature, not extension data, and
#   opts:interface is extension data, not a feature.

# Units and mapping of the continuous parameters, by identifier.
function unitOf(id) {
    if (id ~ /_hz$/) return "units:hz"
    if (id ~ /_db$/) return "units:db"
    if (id ~ /_mix$/) return "units:pc"
    return ""
}
function logarithmic(id) { return id ~ /_hz$/ || id ~ /_bl_q$/ }

function flushParameter(   i, v, ok, id, extra, last) {
    if (line[1] ~ /^<[^>]+>$/) relaxFeatures()
    ok = enumerated && maximum > 1
    for (i = 1; i <= n; ++i)
        if (isValue[i] && value[i] > 1) ok = 0
    for (i = 1; i <= n; ++i)
        if (ok && isValue[i]) line[i] = sprintf("\t\trdf:value %d ;", minimum + int(value[i] * (maximum - minimum) + 0.5))

    if (parameter) {
        id = line[1]
        sub(/^plug:/, "", id)
        if (!hasSymbol) {
            for (i = n; i > 2; --i) line[i + 1] = line[i]
            line[3] = "\tlv2:symbol \"" id "\" ;"
            ++n
        }
    }
    if (parameter && !enumerated) {
        extra = 0
        if (unitOf(id) != "" && !hasUnit) add[++extra] = "\tunits:unit " unitOf(id)
        if (logarithmic(id) && !hasLog) add[++extra] = "\tlv2:portProperty pprop:logarithmic"
        if (extra > 0 && line[n] ~ / \.$/) {
            sub(/ \.$/, " ;", line[n])
            for (i = 1; i <= extra; ++i) line[++n] = add[i] (i == extra ? " ." : " ;")
        }
    }
    for (i = 1; i <= n; ++i) print line[i]
    n = 0; enumerated = 0; minimum = 0; maximum = 0; parameter = 0; hasUnit = 0; hasLog = 0; hasSymbol = 0
}

# Keeps a line of the block being read.
function keep(text) {
    line[++n] = text
    isValue[n] = 0
}

# The entries of the feature list whose header is at line h, up to the
# entry that ends it with " ;", stripped of their punctuation into
# entries[1..]; returns the number of the list's last line, or 0 when the
# list ends otherwise.
function featureList(h, entries,   i, entry) {
    split("", entries)
    for (i = h + 1; i <= n; ++i) {
        entry = line[i]
        sub(/ [,;]$/, "", entry)
        entries[i - h] = entry
        if (line[i] ~ / ;$/) return i
        if (line[i] !~ / ,$/) return 0
    }
    return 0
}

function printList(header, entries, count,   i) {
    relaxed[++relaxedLines] = header
    for (i = 1; i <= count; ++i) relaxed[++relaxedLines] = entries[i] (i < count ? " ," : " ;")
}

# Moves the features the entry points supply from the plug-in's
# lv2:requiredFeature list to its lv2:optionalFeature list, as long as
# some feature stays required.
function relaxFeatures(   i, r, o, rEnd, oEnd, kept, moved, all) {
    r = o = 0
    for (i = 1; i <= n; ++i) {
        if (line[i] == "\tlv2:requiredFeature") r = i
        if (line[i] == "\tlv2:optionalFeature") o = i
    }
    if (!r || !o || !(rEnd = featureList(r, required)) || !(oEnd = featureList(o, optional))) return
    kept = moved = 0
    split("", keptFeatures)
    split("", movedFeatures)
    for (i = 1; i <= rEnd - r; ++i)
        if (required[i] ~ /^\t\t(opts:options|bufs:boundedBlockLength)$/) movedFeatures[++moved] = required[i]
        else keptFeatures[++kept] = required[i]
    if (moved == 0 || kept == 0) return

    all = oEnd - o
    for (i = 1; i <= moved; ++i) optional[all + i] = movedFeatures[i]
    relaxedLines = 0
    for (i = 1; i <= n; ++i) {
        if (i == o) {
            printList(line[o], optional, all + moved)
            i = oEnd
        } else if (i == r) {
            printList(line[r], keptFeatures, kept)
            i = rEnd
        } else {
            relaxed[++relaxedLines] = line[i]
        }
    }
    for (i = 1; i <= relaxedLines; ++i) {
        line[i] = relaxed[i]
        isValue[i] = 0
    }
    n = relaxedLines
}

# The plug-in's doap:maintainer and doap:release blocks, kept for the
# project subject; the first is replaced by the plug-in's lv2:project.
function projectPart() {
    if (!inProject && ($0 == "\tdoap:maintainer [" || $0 == "\tdoap:release [")) {
        inProject = 1
        if (projectLines == 0) line[++n] = "\tlv2:project plug:project ;"
    }
    if (!inProject) return 0
    project[++projectLines] = $0
    if ($0 == "\t] ;") inProject = 0
    return 1
}

function printProject(   i) {
    if (projectLines == 0) return
    sub(/ ;$/, " .", project[projectLines])
    print ""
    print "plug:project"
    print "\ta doap:Project ;"
    if (pluginName != "") print pluginName
    for (i = 1; i <= projectLines; ++i) print project[i]
}

function dsp() {
    if ($0 ~ /^<[^>]+>$/) inPlugin = 1
    if (inPlugin && pluginClass != "" && $0 == "\ta lv2:Plugin ;") $0 = "\ta lv2:Plugin , lv2:" pluginClass " ;"
    if (inPlugin && $0 ~ /^\tdoap:name "[^"]*" ;$/) pluginName = $0
    if ($0 ~ /^\t\tfoaf:mbox <> ;$/) return
    if (inPlugin && projectPart()) return
    if ($0 ~ /^\tlv2:(default|minimum|maximum) / && $2 ~ /^-?[0-9]+$/) sub(/ -?[0-9]+/, " " $2 ".0")
    latencyRange()
    keep($0)
    if ($1 == "lv2:minimum") minimum = $2 + 0
    if ($1 == "lv2:maximum") maximum = $2 + 0
    if ($0 ~ /a lv2:Parameter/) parameter = 1
    if ($0 ~ /lv2:enumeration/) enumerated = 1
    if ($0 ~ /units:unit/) hasUnit = 1
    if ($0 ~ /^\tlv2:symbol /) hasSymbol = 1
    if ($0 ~ /logarithmic/) hasLog = 1
    if ($1 == "rdf:value") { isValue[n] = 1; value[n] = $2 + 0 }
    if ($0 ~ / \.$/ || $0 == "") flushParameter()
}

# The latency port's range goes in before the line that ends the port.
function latencyRange() {
    if ($0 == "\t\tlv2:designation lv2:latency ;") { latencyPort = 1; hasRange = 0 }
    if (!latencyPort) return
    if ($0 ~ /^\t\tlv2:(minimum|maximum) /) hasRange = 1
    if ($0 !~ /^\t\]/) return
    if (!hasRange && maxLatency != "") {
        keep("\t\tlv2:minimum 0.0 ;")
        keep("\t\tlv2:maximum " maxLatency ".0 ;")
    }
    latencyPort = 0
}

# A manifest block ends with a blank line; a program preset of the wrapper
# restores the program number and nothing else.
function flushManifest(   i) {
    for (i = 1; i <= n; ++i) if (!programPreset) print line[i]
    n = 0; programPreset = 0
}

function manifest() {
    line[++n] = $0
    if ($0 ~ /^\tstate:state \[ <[^>]+:Program> "[0-9]+"\^\^xsd:int ; \] \.$/) programPreset = 1
    if ($0 == "") flushManifest()
}

function ui() {
    if ($0 ~ /^\t[a-z0-9]+:[A-Za-z]+$/) section = $1
    if (section == "lv2:extensionData" && $0 ~ /^\t\tui:noUserResize ,$/) return
    if (section == "lv2:optionalFeature" && $0 ~ /^\t\topts:interface ,$/) return
    print
}

file == "dsp" { dsp(); next }
file == "manifest" { manifest(); next }
file == "ui" { ui(); next }

END {
    if (file == "dsp") { flushParameter(); printProject() }
    if (file == "manifest") flushManifest()
}
