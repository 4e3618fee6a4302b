#!/usr/bin/env python3
"""A model of what trelvix-replay prints for a byte stream, written apart from the
C++ code from the framing and display rules (same framer states, same line
templates, same single-precision narrowing). check_replay.py compares the two."""
import struct, sys, math

def f32(x): return struct.unpack('f', struct.pack('f', x))[0]

class Screen:
    def __init__(s): s.lines = ['']*19
    def clear(s): s.lines = ['']*19
    def write(s, n, text): s.lines[n] = text[:255]
    def write_at(s, n, col, text):
        line = s.lines[n]
        s.lines[n] = (line[:col] + text)[:255]  # assumes col <= len
    def append(s, n, text): s.lines[n] = (s.lines[n] + text)[:255]

scr = Screen()
mode = 0
stats = dict(bytes=0, bad=0, messages=0)
utc = [0]*6  # y m d h mi s
gsv_prn = [0]*12; gsv_cn = [0]*12
cursor = 11
dgps_count = 0

def cnum_int(t):
    # strtol-like: optional sign then digits
    i=0; 
    while i < len(t) and t[i] in ' \t': i+=1
    sign=1
    if i<len(t) and t[i] in '+-':
        sign = -1 if t[i]=='-' else 1; i+=1
    v=0
    while i<len(t) and t[i] in '0123456789': v=min(v*10+int(t[i]), 2**31); i+=1
    return -v if sign < 0 else min(v, 2**31-1)
def cnum_float(t):
    import re
    m = re.match(r'\s*([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)', t)
    return float(m.group(1)) if m else 0.0

def line0():
    scr.write(0, " UTC: %04u-%02u-%02u %02u:%02u:%02u" % tuple(utc))

def p_time(f):
    if len(f) < 6: return
    utc[3]=cnum_int(f[0:2]); utc[4]=cnum_int(f[2:4]); utc[5]=cnum_int(f[4:6]); line0()
def p_date(f):
    if len(f) < 6: return
    utc[2]=cnum_int(f[0:2]); utc[1]=cnum_int(f[2:4]); utc[0]=2000+cnum_int(f[4:6]); line0()
def p_hdop(f):
    if f=='': return
    scr.write(4, " HDOP: %03.01f  " % f32(cnum_float(f)))
def p_lat(f, h):
    if len(f)!=9 or f[4]!='.': return
    v = cnum_float(f[0:2]) + cnum_float(f[2:]) * 0.016666666666666666
    if h[:1]=='S': v=-v
    scr.write(5, " Latitude: %09.07f \u00b0N      " % v)
def p_lon(f, h):
    if len(f)!=10 or f[5]!='.': return
    v = cnum_float(f[0:3]) + cnum_float(f[3:]) * 0.016666666666666666
    if h[:1]=='W': v=360.0-v
    scr.write(6, " Longitude: %09.07f \u00b0E        " % v)
def p_speed(f):
    if f=='': return
    scr.write(9, " Speed: %04.02f m/s        " % f32(cnum_float(f)*0.5147777777777778))
def p_course(f):
    if f=='': return
    scr.write(10, " Course: %04.02f \u00b0        " % f32(cnum_float(f)))

def nmea(body):
    global mode, cursor
    if mode != 1:
        mode = 1; scr.clear()
    fields = body.split(',')
    if len(fields) > 20: fields = fields[:20]  # field 19 ends at 20th comma
    F = fields; n = len(F); name = F[0]
    if name == 'GPGGA':
        if n != 15: return
        p_time(F[1]); p_lat(F[2],F[3]); p_lon(F[4],F[5]); p_hdop(F[8])
        if F[9] != '': scr.write(7, " Altitude MSL: %04.02f m      " % f32(cnum_float(F[9])))
        if F[11] != '': scr.write(8, " Geoid Separation: %04.02f m      " % cnum_float(F[11]))
        if F[6] != '':
            q = cnum_int(F[6])
            if q==0: t=" Fix: -                           "
            elif q==1: t=" Fix: %d SVs                      " % cnum_int(F[7])
            elif q==2: t=" Fix: %d SVs DGPS Age %d s        " % (cnum_int(F[7]), cnum_int(F[13]))
            elif q==6: t=" Fix: Dead Reckoning              "
            else: t=" "*38
            scr.write(3, t)
    elif name == 'GPGLL':
        if n not in (7,8): return
        p_lat(F[1],F[2]); p_lon(F[3],F[4]); p_time(F[5])
    elif name == 'GPGSA':
        if n != 18: return
        p_hdop(F[16])
    elif name == 'GPGSV':
        if n not in (8,12,16,20): return
        m = cnum_int(F[2]) % 256; nv = cnum_int(F[3]) % 256
        for k in range((n-4)//4):
            e = 4*(m-1)+k
            if 0 <= e < 12:
                gsv_prn[e] = cnum_int(F[4+4*k]) & 0xFFFFFFFF; gsv_cn[e] = cnum_int(F[7+4*k]) & 0xFFFFFFFF
        if F[1][:1] == F[2][:1]:
            for j in range(nv, 12): gsv_prn[j]=0; gsv_cn[j]=0
            scr.write(1, " Sv: ")
            for j in range(12):
                scr.write_at(1, 4+3*j, ("%03u " if gsv_prn[j] > 99 else "%02u ") % gsv_prn[j])
            scr.write(2, " Cn: ")
            for j in range(12):
                scr.write_at(2, 4+3*j, "%02u " % gsv_cn[j])
    elif name == 'GPRMC':
        if n not in (12,13): return
        p_time(F[1]); p_lat(F[3],F[4]); p_lon(F[5],F[6]); p_speed(F[7]); p_course(F[8]); p_date(F[9])
    elif name == 'GPVTG':
        if n not in (9,10): return
        p_course(F[1]); p_speed(F[5])
    elif name in ('GPMSS','GPZDA','PSRF150'):
        pass
    elif name[:7] == 'PSRFTXT':
        text = name[7:] if len(name) > 7 else (F[1] if n > 1 else '')
        scr.write(cursor, text); cursor = cursor+1 if cursor < 18 else 11
    else:
        scr.write(cursor, name); cursor = cursor+1 if cursor < 18 else 11

def be(fmt, b, off): return struct.unpack_from('>'+fmt, b, off)[0]

def close_dgps():
    global dgps_count
    if dgps_count == 0: return
    scr.append(16, ' '*28); scr.append(17, ' m'+' '*26); scr.append(18, ' s'+' '*26); dgps_count = 0

NAMES = ["None","SBAS","External RTCM","Internal Beacon","User Software"]
def srcname(n): return NAMES[n] if n < 5 else str(n)

def sirf(p):
    global mode, dgps_count
    if mode != 2:
        mode = 2; scr.clear()
    mid = p[0]
    if mid == 41:
        close_dgps()
        if len(p) < 91: return
        navtype = be('H',p,3); valid = be('H',p,1)
        year=be('H',p,11); mon=p[13]; day=p[14]; hr=p[15]; mi=p[16]; sec=be('H',p,17)
        lat=be('i',p,23); lon=be('i',p,27); alte=be('i',p,31); altm=be('i',p,35)
        datum=p[39]; speed=be('H',p,40); course=be('H',p,42); ehpe=be('I',p,50)
        nsv=p[88]; hdop=p[89]
        scr.write(0, " UTC: %04u-%02u-%02u %02u:%02u:%02u" % (year,mon,day,hr,mi,sec//1000))
        m = navtype & 7
        if m==0: t=" Fix: No Fix"
        elif m in (1,2,3): t=" Fix: %u SV Kalman Filter, %u SVs" % (m,nsv)
        elif m==4: t=" Fix: 4+ SV Kalman Filter, %u SVs" % nsv
        elif m in (5,6): t=" Fix: %u-D Least-Squares, %u SVs" % (m-3,nsv)
        else: t=" Fix: Dead Reckoning"
        t += (", DGPS" + " "*32) if navtype & 0x80 else " "*38
        scr.write(4, t)
        scr.write(5, " HDOP: %03.01f  " % f32(f32(float(hdop)) * f32(0.2)))
        scr.write(6, " EstimatedHorizontalPrecisionError: %04.02f m          " % (float(ehpe)*0.01))
        scr.write(7, " Northing: %0.2f m             " % (float(lat)*0.0111325))
        scr.write(8, " Easting: %0.2f m             " % (float(lon)*math.cos(lat*1.7453292519943295e-9)*0.0111325))
        scr.write(9, " Altitude Ellipsoid: %04.02f m      " % f32(f32(float(alte))*f32(0.01)))
        scr.write(10, " Altitude MSL: %04.02f m      " % f32(f32(float(altm))*f32(0.01)))
        if not navtype & 0x1000:
            scr.write(11, " Speed: %04.02f m/s        " % f32(f32(float(speed))*f32(0.01)))
        if not valid & 0x80:
            scr.write(12, " Course: %04.02f \u00b0        " % f32(f32(float(course))*f32(0.01)))
        names = {21:"WGS-84",178:"Tokyo Mean",179:"Tokyo Japan",180:"Tokyo Korea",181:"Tokyo Okinawa"}
        scr.write(13, " Map Datum: " + names[datum] if datum in names else " Map Datum: %u" % datum)
    elif mid == 4:
        if len(p) < 188: return
        scr.write(1," Sv: "); scr.write(2," Cn: "); scr.write(3," St: ")
        cnt = min(p[7], 12)
        for i in range(cnt):
            e = 8+15*i
            sv = p[e]; st = be('H',p,e+3)
            mean = 0 if st == 0xFF else sum(p[e+5:e+15])//10
            scr.write_at(1, 4+3*i, ("%02u " if sv <= 99 else "%03u ") % sv); scr.append(1, "   ")
            scr.write_at(2, 4+3*i, "%02u " % (mean & 0xFF))
            scr.write_at(3, 4+3*i, "%02X " % (st & 0xFF)); scr.append(3, "   ")
    elif mid == 27:
        if len(p) < 52: return
        src = p[1]
        scr.write(15, " DGPS Source: %s                  " % srcname(src))
        svs = [p[16+3*k] for k in range(12)]
        scr.write(16, " Sv:  %d %d %d %d %d %d %d %d %d %d %d %d             " % tuple(svs))
        cors = []
        for k in range(12):
            c = be('h',p,17+3*k); v = c+50
            q = abs(v)//100; q = q if v >= 0 else -q
            cors.append(q)
        scr.write(17, " Cor: %d %d %d %d %d %d %d %d %d %d %d %d m             " % tuple(cors))
        if src == 3: return
        ages = [struct.unpack('b', bytes([p[2+k]]))[0] for k in range(12)]
        scr.write(18, " Age: %d %d %d %d %d %d %d %d %d %d %d %d s            " % tuple(ages))
    elif mid == 29:
        if len(p) < 26: return
        sv = be('H',p,1); src = p[5]; cor = be('f',p,6); age = be('f',p,14)
        if dgps_count == 0:
            scr.write(15, " DGPS Source: %s                  " % srcname(src))
            scr.write(16, " Sv: "); scr.write(17, " Cor:"); scr.write(18, " Age:")
        for ln, t in ((16, " %u" % sv), (17, " %0.0f" % cor), (18, " %0.0f" % age)):
            if len(scr.lines[ln]) + len(t) <= 255: scr.append(ln, t)
        dgps_count += 1

def frame(data):
    st = 0; body = bytearray(); x = 0; L = 0; C = 0; s = 0; pay = bytearray()
    def bad(n):
        stats['bad'] += n
    for b in data:
        stats['bytes'] += 1
        if st == 0:
            if b == 0x24: x = 0; body = bytearray(); st = 1
            elif b == 0xA0: st = 6
            else: bad(1)
        elif st == 1:
            if b == 0x2A: st = 2
            elif b == 0x0D: st = 5
            elif 0x20 <= b <= 0x7E:
                if len(body) >= 255: bad(len(body)+1); st = 0
                else: body.append(b); x ^= b
            else: bad(1); st = 0
        elif st == 2:
            h = bytes([b]).decode('latin1')
            if b == 0x0D: st = 5
            elif h in '0123456789abcdefABCDEF': x = (x - 16*int(h,16)) % 256; st = 3
            else: bad(len(body)); st = 0
        elif st == 3:
            h = bytes([b]).decode('latin1')
            if h in '0123456789abcdefABCDEF' and (x - int(h,16)) % 256 == 0: st = 4
            else: bad(len(body)); st = 0
        elif st == 4:
            if b == 0x0D: st = 5
            else: bad(len(body)); st = 0
        elif st == 5:
            if b == 0x0A:
                st = 0; nmea(body.decode('latin1')); stats['messages'] += 1
            else: bad(len(body)); st = 0
        elif st == 6:
            if b == 0xA2: st = 7
            else: bad(1); st = 0
        elif st == 7: L = b; st = 8
        elif st == 8:
            L = (L*256 + b) % 65536
            if L == 0 or L > 1023: bad(1); st = 0
            else: s = 0; C = 0; pay = bytearray(); st = 9
        elif st == 9:
            s = (s + b) % 65536; pay.append(b); C += 1
            if C == L: st = 10
        elif st == 10: s = ((s & 0x7FFF) - 256*b) % 65536; st = 11
        elif st == 11:
            s = (s - b) % 65536
            if s == 0: st = 12
            else: bad(C); st = 0
        elif st == 12:
            if b == 0xB0: st = 13
            else: bad(C); st = 0
        elif st == 13:
            if b == 0xB3: st = 0; sirf(bytes(pay)); stats['messages'] += 1
            else: bad(C); st = 0

data = open(sys.argv[1],'rb').read()
frame(data)
out = sys.stdout.buffer
for l in scr.lines: out.write((l + '\n').encode('utf-8'))
out.write(("messages=%d bytes=%d bad=%d\n" % (stats['messages'], stats['bytes'], stats['bad'])).encode())
