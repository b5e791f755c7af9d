# The table bench/callgrind-ratios.sh prints: instructions per sample of every case at
# every block size, then each ratio row with its goal and whether it is met. Input lines
# are "block case instructions samples"; sizes lists the block sizes, in order.
{
    ips[$1, $2] = $3 / $4
    named[$2] = 1
}

function cell(v) {
    return sprintf(" %9.2f", v)
}

# A row of ratios a / b; limits is "size:limit ..." (size 0: every size).
function ratio(a, b, limits,    n, i, s, line, missed, covered, goal, parts, lim, bits, j, v) {
    if (!((a in named) && (b in named)))
        return
    delete lim
    goal = ""
    n = split(limits, parts, " ")
    for (j = 1; j <= n; ++j) {
        split(parts[j], bits, ":")
        lim[bits[1]] = bits[2]
        goal = goal (goal == "" ? "" : ", ") "<= " bits[2] "x" (bits[1] == 0 ? "" : " at " bits[1])
    }
    line = sprintf("  %-40s", a " / " b)
    missed = ""
    covered = 0
    for (i = 1; i <= count; ++i) {
        s = size[i]
        if (!(((s, a) in ips) && ((s, b) in ips))) {
            line = line sprintf(" %9s", "-")
            continue
        }
        v = ips[s, a] / ips[s, b]
        line = line sprintf(" %8.2fx", v)
        l = (s in lim) ? lim[s] : ((0 in lim) ? lim[0] : 0)
        if (l > 0) {
            covered = 1
            if (v > l)
                missed = missed (missed == "" ? " at " : ", ") s
        }
    }
    if (n > 0)
        line = line "  " goal ": " (!covered ? "not measured" : (missed == "" ? "met" : "missed" missed))
    print line
}

# Instructions a block that do not grow with it, from the two smallest sizes.
function intercept(name,    a, b, ia, ib) {
    a = size[1]
    b = size[2]
    ia = ips[a, name] * a
    ib = ips[b, name] * b
    return ia - (ib - ia) / (b - a) * a
}

# The case's own fixed cost, and what it adds to the floor's (which holds the benchmark's
# own call and the buffer's channel lookups).
function fixedCost(name, floor, limit,    f, g) {
    if (count < 2 || !(((size[1], name) in ips) && ((size[2], name) in ips) && ((size[1], floor) in ips) && ((size[2], floor) in ips)))
        return
    f = intercept(name)
    g = intercept(floor)
    printf "  %-40s %9.0f  <= %d: %s\n", name ", fixed instructions a block", f, limit, (f <= limit ? "met" : "missed")
    printf "  %-40s %9.0f  <= %d: %s\n", name " beyond " floor "'s " sprintf("%.0f", g), f - g, limit, (f - g <= limit ? "met" : "missed")
}

END {
    count = split(sizes, size, " ")
    header = sprintf("  %-40s", "block")
    for (i = 1; i <= count; ++i)
        header = header sprintf(" %9d", size[i])

    print "Instructions per sample (callgrind, processBlock only)"
    print header
    m = split("pass ms-fused ms-avx2 ms-two-pass still window-open ramp-in-mid ramp-in-side ramp-out-mid ramp-out-side " \
              "ramp-all-gains ramp-listen ramp-bypass ramp-ms pass-x2 ms-avx2-x2 still-x2 " \
              "direct ms-direct varnel varnel-window dual-direct dual-ms-direct dual-varnel", names, " ")
    for (k = 1; k <= m; ++k) {
        if (!(names[k] in named))
            continue
        line = sprintf("  %-40s", names[k])
        for (i = 1; i <= count; ++i)
            line = line (((size[i], names[k]) in ips) ? cell(ips[size[i], names[k]]) : sprintf(" %9s", "-"))
        print line
    }

    print ""
    print "No plug-in hosted:"
    print header
    ratio("still", "pass", "")
    ratio("still", "ms-fused", "")
    ratio("still", "ms-avx2", "64:1.6 512:1.3")
    ratio("still", "ms-two-pass", "")
    ratio("window-open", "still", "0:1.3")
    ratio("ramp-in-mid", "still", "0:1.5")
    ratio("ramp-in-side", "still", "0:1.5")
    ratio("ramp-out-mid", "still", "0:1.5")
    ratio("ramp-out-side", "still", "0:1.5")
    ratio("ramp-all-gains", "still", "0:2")
    ratio("ramp-listen", "still", "0:1.5")
    ratio("ramp-bypass", "still", "0:1.5")
    ratio("ramp-ms", "still", "0:1.5")
    ratio("still-x2", "ms-avx2-x2", "")
    fixedCost("still", "ms-avx2", 150)
    print ""
    print "Hosted fixtures:"
    print header
    ratio("varnel", "direct", "0:1.1")
    ratio("varnel", "ms-direct", "")
    ratio("varnel-window", "varnel", "")
    ratio("dual-varnel", "dual-direct", "0:1.15")
    ratio("dual-varnel", "dual-ms-direct", "")
}
